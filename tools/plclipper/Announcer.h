// The announcements of imports to the main application, through its listener window: new notes
// and tags, and the notes to show (launching the main application when it is not running).
#pragma once

#include "bridge/ClipperUI.h"
#include "platform/WindowMessage.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CListenerAnnouncer : public IMainAppAnnouncer {
public:
    // sender is the main window, passed as wParam of every announcement.
    explicit CListenerAnnouncer(HWND sender = nullptr) : m_sender(sender) {}
    // Any thread.
    void SetSender(HWND sender) { m_sender.store(sender); }

    void ReportBaseChanges(const std::u16string& databaseId, const std::vector<uint32_t>& noteIds,
                           const std::vector<uint32_t>& tagIds) override;
    void ShowNotes(const std::u16string& databaseId, const std::vector<uint32_t>& noteIds) override;

private:
    std::atomic<HWND> m_sender;
};
