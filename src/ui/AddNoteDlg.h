// The New Clip dialog: title, tags and notebook of a clip before it is added.
#pragma once

#include "ui/IdleRunner.h"
#include "ui/NewClipData.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class CTagEditorCtrl;

class CAddNoteDlg : public QDialog {
public:
    explicit CAddNoteDlg(const CNewClipData& data, QWidget* parent = nullptr);
    ~CAddNoteDlg() override;

    // Shows the dialog and runs an event loop until it closes; returns the exit code.
    int Run();
    // Closes the dialog with the exit code (1 add, 2 cancel, 57665 exit).
    void Finish(int exitCode);
    // The command of a button id (1, 2 or 57665), as a click or a sent command would give it.
    void SendCommand(int id);

    int ExitCode() const { return m_exitCode; }
    // The title after Add, trimmed.
    QString GetTitle() const { return m_title; }
    // Appends the tags, in the order they were added.
    void GetTags(QStringList& tags) const;
    std::optional<uint64_t> GetNotebook() const { return m_notebook; }
    CNewClipResult Result() const;

    QLineEdit* TitleEdit() const { return m_titleEdit; }
    CTagEditorCtrl* TagEditor() const { return m_tags; }
    QComboBox* NotebookList() const { return m_notebooks; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* CancelButton() const { return m_cancel; }
    QLabel* SourceLine() const { return m_source; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FillNotebookList(const CNewClipData& data);
    void OnNotebookChanged(int index);
    void OnTitleChanged();
    void FitButtons();
    bool IsHeader(int index) const;

    QLabel* m_icon = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_source = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_tagsLabel = nullptr;
    QLabel* m_notebookLabel = nullptr;
    QLineEdit* m_titleEdit = nullptr;
    CTagEditorCtrl* m_tags = nullptr;
    QComboBox* m_notebooks = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_exit = nullptr;
    int m_lastSelection = -1;
    bool m_adjusting = false;
    int m_exitCode = NEWCLIP_CANCEL;
    bool m_finished = false;
    QString m_title;
    QStringList m_tagList;
    std::optional<uint64_t> m_notebook;
    QEventLoop* m_loop = nullptr;
    CIdleRunner m_idle;
};
