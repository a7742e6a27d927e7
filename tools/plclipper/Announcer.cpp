// Payloads and sends of the listener announcements.
#include "Announcer.h"

#include "app/AppLog.h"

namespace {

constexpr uint32_t kKindNotes = 13;
constexpr uint32_t kKindTags = 4;
constexpr uint32_t kSendTimeoutMs = 3000;

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += char((value >> (8 * i)) & 0xFF);
    }
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

void Send(HWND window, HWND sender, uint32_t format, const std::string& payload) {
    COPYDATASTRUCT data{format, uint32_t(payload.size()), payload.data()};
    LRESULT ignored = 0;
    SendMessageTimeout(window, WM_COPYDATA, HandleToNumber(sender),
                       reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, kSendTimeoutMs,
                       &ignored);
}

} // namespace

bool ParseGuidBytes(std::u16string_view text, uint8_t bytes[16]) {
    // Digits of the braced form, with the dashes where they belong.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') {
        return false;
    }
    uint8_t digits[32];
    size_t count = 0;
    for (size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != u'-') {
                return false;
            }
            continue;
        }
        int value = HexValue(text[i]);
        if (value < 0) {
            return false;
        }
        digits[count++] = uint8_t(value);
    }
    auto byteAt = [&](size_t pair) { return uint8_t(digits[2 * pair] << 4 | digits[2 * pair + 1]); };
    // Data1, Data2 and Data3 are stored little-endian, Data4 as written.
    const size_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < 16; ++i) {
        bytes[i] = byteAt(order[i]);
    }
    return true;
}

std::string ShowNotesPayload(std::u16string_view databaseId, const std::vector<uint32_t>& ids) {
    uint8_t guid[16];
    if (!ParseGuidBytes(databaseId, guid)) {
        return {};
    }
    std::string payload(reinterpret_cast<const char*>(guid), 16);
    PutU32(payload, uint32_t(ids.size()));
    for (uint32_t id : ids) {
        PutU32(payload, id);
    }
    return payload;
}

std::string BaseChangesPayload(uint32_t kind, std::u16string_view databaseId,
                               const std::vector<uint32_t>& ids) {
    uint8_t guid[16];
    if (!ParseGuidBytes(databaseId, guid)) {
        return {};
    }
    std::string payload;
    PutU32(payload, kind);
    payload.append(reinterpret_cast<const char*>(guid), 16);
    PutU32(payload, uint32_t(ids.size()));
    for (uint32_t id : ids) {
        PutU32(payload, id);
    }
    return payload;
}

void CListenerAnnouncer::ReportBaseChanges(const std::u16string& databaseId,
                                           const std::vector<uint32_t>& noteIds,
                                           const std::vector<uint32_t>& tagIds) {
    HWND window = FindWindow(u"PLListenerWindow", nullptr);
    if (window == nullptr) {
        return; // nothing is launched for this
    }
    uint32_t format = RegisterClipboardFormat(u"PLCD_REPORTBASECHANGES");
    std::string notes = BaseChangesPayload(kKindNotes, databaseId, noteIds);
    if (notes.empty()) {
        return;
    }
    Send(window, m_sender.load(), format, notes);
    if (!tagIds.empty()) {
        Send(window, m_sender.load(), format, BaseChangesPayload(kKindTags, databaseId, tagIds));
    }
}

void CListenerAnnouncer::ShowNotes(const std::u16string& databaseId,
                                   const std::vector<uint32_t>& noteIds) {
    HWND window = FindWindow(u"PLListenerWindow", nullptr);
    if (window == nullptr) {
        g_AppLog.Log(u"Unable to find Pennloft window.");
        return;
    }
    std::string payload = ShowNotesPayload(databaseId, noteIds);
    if (payload.empty()) {
        return;
    }
    uint32_t processId = 0;
    GetWindowThreadProcessId(window, &processId);
    AllowSetForegroundWindow(processId);
    Send(window, m_sender.load(), RegisterClipboardFormat(u"PLCD_SHOWNOTES"), payload);
}
