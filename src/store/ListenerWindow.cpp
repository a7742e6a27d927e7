// The payloads come from another process: every size is checked against its count before an
// id is read.
#include "store/ListenerWindow.h"

#include <cstdio>
#include <cstring>

namespace {

// Puts the number together from single bytes, lowest first, so neither the alignment of the
// payload nor the byte order of the machine matters: 01 02 00 00 gives 513.
uint32_t ReadU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// count ids at ids, which must end exactly at the end of the payload.
bool ReadIds(const uint8_t* bytes, size_t size, size_t header, std::vector<uint32_t>& ids,
             std::string& error) {
    // The count is the last field of the header, at offset 16 or 20. Callers must have checked
    // that size is at least header.
    uint32_t count = ReadU32(bytes + header - 4);
    // Dividing the size avoids multiplying the count, which could wrap: 0x40000002 * 4 is 8 in 32
    // bits. With 28 bytes and a header of 20 only a count of 2 passes. The check comes before
    // resize, so a false count allocates nothing.
    if ((size - header) % 4 != 0 || (size - header) / 4 != count) {
        error = "a payload of " + std::to_string(size) + " bytes cannot hold " +
                std::to_string(count) + " ids";
        return false;
    }
    ids.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        ids[i] = ReadU32(bytes + header + 4 * size_t(i));
    }
    return true;
}

} // namespace

bool ParseShowNotes(const void* data, size_t size, ShowNotesRequest& out, std::string& error) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // 16 bytes of database id and 4 of count; a count of 0 is accepted.
    if (bytes == nullptr || size < 20) {
        error = "a show-notes payload has at least 20 bytes, this one " + std::to_string(size);
        return false;
    }
    memcpy(out.database.data(), bytes, 16);
    return ReadIds(bytes, size, 20, out.noteIds, error);
}

bool ParseBaseChanges(const void* data, size_t size, BaseChanges& out, std::string& error) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // 4 bytes of kind come before the database id and the count. On failure out may already be
    // partly filled.
    if (bytes == nullptr || size < 24) {
        error = "a base-changes payload has at least 24 bytes, this one " + std::to_string(size);
        return false;
    }
    out.kind = ReadU32(bytes);
    if (out.kind != kBaseChangeNotes && out.kind != kBaseChangeTags) {
        error = "unknown kind of base change " + std::to_string(out.kind);
        return false;
    }
    memcpy(out.database.data(), bytes + 4, 16);
    return ReadIds(bytes, size, 24, out.ids, error);
}

std::string GuidText(const std::array<uint8_t, 16>& g) {
    char text[40];
    // The first three groups are stored lowest byte first and are turned round: 78 56 34 12 prints
    // as 12345678. The text takes 38 characters and a terminator.
    snprintf(text, sizeof text,
             "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3], g[2],
             g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
             g[15]);
    return text;
}

// Registering the same name gives the same number in every process of the session, so sender and
// listener agree without a fixed constant.
CListenerWindow::CListenerWindow(IListenerSink* sink)
    : m_sink(sink), m_checkListener(RegisterWindowMessage(u"PLM_CHECKLISTENER")),
      m_showNotes(RegisterClipboardFormat(u"PLCD_SHOWNOTES")),
      m_baseChanges(RegisterClipboardFormat(u"PLCD_REPORTBASECHANGES")) {}

LRESULT CListenerWindow::WindowProc(HWND, uint32_t msg, WPARAM, LPARAM lParam) {
    if (msg == m_checkListener) {
        return 1;
    }
    if (msg != WM_COPYDATA) {
        return 0;
    }
    // The data is valid only while this message is handled, so the parsers copy what the sink
    // receives.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data == nullptr) {
        return 0;
    }
    std::string error;
    if (data->dwData == m_showNotes) {
        ShowNotesRequest request;
        if (!ParseShowNotes(data->lpData, data->cbData, request, error)) {
            m_sink->OnRefused("show notes: " + error);
            return 0;
        }
        m_sink->OnShowNotes(request);
        return 1;
    }
    if (data->dwData == m_baseChanges) {
        BaseChanges changes;
        if (!ParseBaseChanges(data->lpData, data->cbData, changes, error)) {
            m_sink->OnRefused("base changes: " + error);
            return 0;
        }
        m_sink->OnBaseChanges(changes);
        return 1;
    }
    // The sender gets 0, while the reason goes to the sink.
    m_sink->OnRefused("unknown data format " + std::to_string(data->dwData));
    return 0;
}
