// The window classes, registered messages and WM_COPYDATA payloads shared by the service and
// the main application's listener window.
#pragma once

#include "platform/WindowMessage.h"

#include <cstdint>
#include <string>
#include <vector>

// Window class of the main application's listener window.
inline constexpr char16_t kListenerWindowClass[] = u"PLListenerWindow";
// Window class of the service's hidden main window.
inline constexpr char16_t kClipperWindowClass[] = u"PLClipperWindow";

// Registered once, before main, in every process that includes this header.
inline const uint32_t g_msgCheckListener = RegisterWindowMessage(u"PLM_CHECKLISTENER");
inline const uint32_t g_msgClipperPing = RegisterWindowMessage(u"PLCLIPPER_PING");
inline const uint32_t g_cfReportBaseChanges = RegisterClipboardFormat(u"PLCD_REPORTBASECHANGES");
inline const uint32_t g_cfShowNotes = RegisterClipboardFormat(u"PLCD_SHOWNOTES");

// What the service's main window answers to PLCLIPPER_PING.
constexpr LRESULT kClipperPingAnswer = 0x40;

// Kinds of a base-changes announcement.
enum : uint32_t {
    kBaseChangeTags = 4,
    kBaseChangeNotes = 13,
};

// The 16 bytes of a braced GUID string ("{01234567-89ab-cdef-0123-456789abcdef}", hex digits
// of either case) as the system stores a GUID: the first three fields little-endian, then the
// last eight bytes in order. False for any other form.
bool GuidBytesFromString(const std::u16string& text, uint8_t (&bytes)[16]);

// The show-notes payload: GUID, count, ids (20 + 4 x count bytes). False (payload empty) when
// the database id is not a braced GUID.
bool BuildShowNotesPayload(const std::u16string& databaseId, const std::vector<uint32_t>& noteIds,
                           std::vector<uint8_t>& payload);
// The base-changes payload: kind, GUID, count, ids (24 + 4 x count bytes); false as above.
bool BuildBaseChangesPayload(uint32_t kind, const std::u16string& databaseId,
                             const std::vector<uint32_t>& ids, std::vector<uint8_t>& payload);

// A payload as the listener reads it.
struct MainAppPayload {
    uint32_t kind = 0; // base changes only
    uint8_t database[16] = {};
    std::vector<uint32_t> ids;
};
// Reads a payload of either layout; false when the data is shorter than its header or its size
// does not match its count.
bool ParseShowNotesPayload(const void* data, uint32_t size, MainAppPayload& out);
bool ParseBaseChangesPayload(const void* data, uint32_t size, MainAppPayload& out);
