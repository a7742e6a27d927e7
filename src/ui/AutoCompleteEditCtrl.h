// The entry field with completion: typing asks the completion source on its thread, the
// drop-down shows what it found, arrow keys complete inline and a click completes and ends.
#pragma once

#include "ui/AutoCompleteInterfaces.h"
#include "ui/AutoCompleteListCtrl.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <mutex>

class CAutoCompleteEditCtrl : public QLineEdit,
                              public IAutoCompleteProviderCallback,
                              public IAutoCompleteListCallback {
public:
    // The query timer's id.
    static constexpr int kQueryTimer = 2275;

    CAutoCompleteEditCtrl(QWidget* parent, IAutoCompleteEditCallback* sink,
                          IAutoCompleteProvider* provider);
    ~CAutoCompleteEditCtrl() override;

    // The text, empty in cue mode.
    QString Text() const { return m_cueMode ? QString() : text(); }
    const QString& Query() const { return m_query; }
    // The drop-down, or null before the first query.
    CAutoCompleteListCtrl* List() const { return m_list.data(); }
    bool IsListVisible() const;
    void HideList();
    // Clears the text as Escape does; nothing is committed from it.
    void ClearText();

    // IAutoCompleteProviderCallback (the source's thread).
    bool OnQueryBegin(const QString& query, uint32_t argument) override;
    void OnQueryEnd(const QString& query, int count) override;
    bool OnEntryFound(CAutoCompleteEntry* entry) override;

    // IAutoCompleteListCallback.
    void OnListCreated(CAutoCompleteListCtrl* list) override;
    void OnListDestroyed(CAutoCompleteListCtrl* list) override;
    void PlaceList(CAutoCompleteListCtrl* list, QRect& rect) override;
    void OnEntryChosen(CAutoCompleteListCtrl* list, CAutoCompleteEntry* entry, bool final) override;
    void OnListHidden(CAutoCompleteListCtrl* list) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void OnTextChanged();
    void RunQuery();
    void EnterCueMode();
    void LeaveCueMode();
    void SetTextUpdating(const QString& text);
    void DestroyList();

    IAutoCompleteEditCallback* m_sink;
    IAutoCompleteProvider* m_provider;
    bool m_focused = false;
    bool m_cueMode = false;
    bool m_updating = false;
    bool m_noInline = false;
    QString m_cueText;
    QString m_query;
    QTimer m_queryTimer;
    // Guards m_list against the source's thread while the window thread makes or ends it.
    std::mutex m_listLock;
    QPointer<CAutoCompleteListCtrl> m_list;
};
