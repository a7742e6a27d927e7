// The announcements to the main application's listener window "PLListenerWindow": new notes
// and tags (base changes) and the notes to show, as WM_COPYDATA payloads.
#pragma once

#include "bridge/ClipperUI.h"
#include "platform/WindowMessage.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The 16-byte binary form of a GUID written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; false for
// anything else.
bool ParseGuidBytes(std::u16string_view text, uint8_t bytes[16]);
// The show-notes payload: GUID, count, ids. Empty when the database id is not a GUID.
std::string ShowNotesPayload(std::u16string_view databaseId, const std::vector<uint32_t>& ids);
// The base-changes payload: kind (13 notes, 4 tags), GUID, count, ids. Empty when the database
// id is not a GUID.
std::string BaseChangesPayload(uint32_t kind, std::u16string_view databaseId,
                               const std::vector<uint32_t>& ids);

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
