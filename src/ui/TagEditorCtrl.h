// The tag editor: tags shown as sorted tokens with a remove mark, and an entry field with
// completion that opens as the last token whenever the editor gets the focus.
#pragma once

#include "ui/AutoCompleteEditCtrl.h"
#include "ui/AutoCompleteTagProvider.h"
#include "ui/LiteButtonBar.h"

#include <QPointer>
#include <QStringList>

#include <mutex>
#include <vector>

class CTagEditorCtrl : public CLiteOwnerWidget,
                       public IAutoCompleteTagProviderDelegate,
                       public IAutoCompleteEditCallbackSink,
                       public ILiteButtonCallbackListener,
                       public ILiteCommandTarget {
public:
    // finder answers the completion look-ups (may be null: no completion).
    CTagEditorCtrl(QWidget* parent, ITagFinder* finder, uint32_t unused = 0);
    ~CTagEditorCtrl() override;

    void SetMaxTags(int count) { m_maxTags = count; }
    void SetMaxTagLength(int length) { m_maxTagLength = length; }
    // The tags in the order they were added.
    const QStringList& GetTagList() const { return m_tags; }
    // Splits text at commas and appends the trimmed, non-empty pieces not yet listed (exact
    // comparison); true when any piece was non-empty.
    bool AddTagsFromText(const QString& text);
    // Removes the tags of these token ids (0, the entry token, is ignored).
    void RemoveTags(const std::vector<int>& ids);
    void BeginNewTag();
    void EndNewTag();
    void RebuildTokens();

    CLiteButtonBar& Row() { return m_row; }
    CAutoCompleteEditCtrl* EntryField() const { return m_entry.data(); }
    bool IsFocused() const { return m_focused; }
    // Runs the pending focus check of a DeferredCleanup (idle time).
    void CleanupAfterFocusChange();

    // IAutoCompleteTagProviderDelegate (the completion source's thread).
    bool AcceptEntry(CAutoCompleteEntry* entry) override;
    // IAutoCompleteEditCallback.
    void OnEditDestroyed(CAutoCompleteEditCtrl* edit) override;
    void OnEditFocus(CAutoCompleteEditCtrl* edit, bool gained) override;
    bool OnEditKeyDown(CAutoCompleteEditCtrl* edit, int key, uint32_t keyData) override;
    void OnEditCompleted(CAutoCompleteEditCtrl* edit, bool final) override;
    // ILiteButtonCallbackListener.
    void DrawButton(CLiteButton* button, QPainter& dc, const QRect& textRect,
                    const QColor& colour) override;
    void OnLiteCommand(int id, QWidget* from) override;

    bool HandleLiteMessage(const CLiteMessage& message) override;
    void PaintLite(QPainter& painter, const QRect& dirty) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool InsideEditor(QWidget* widget) const;
    void UpdateFocused();
    void CloseEntryField();
    void RememberTokenTexts();

    QStringList m_tags;
    int m_maxTags = 0;
    int m_maxTagLength = 0;
    CSkinImage m_removeImage;
    bool m_focused = false;
    bool m_hot = false;
    bool m_moveOn = false, m_pressAdd = false, m_selectToken = false;
    QRect m_rowRect;
    CLiteButtonBar m_row;
    QPointer<CAutoCompleteEditCtrl> m_entry;
    CAutoCompleteTagProvider m_provider;
    // Token texts for AcceptEntry, which runs on the completion source's thread.
    std::mutex m_textsLock;
    QStringList m_tokenTexts;
    // A row message is being handled: rebuilding then would delete the button handling it.
    bool m_inRowMessage = false;
    bool m_rebuildPending = false;
};
