// Signalling the running main application through its listener window: finding or launching
// it, checking that it answers, asking it to show notes and announcing new notes and tags.
// Each call looks the window up afresh and keeps no state, so any thread may call them.
#pragma once

#include "platform/WindowMessage.h"

#include <cstdint>
#include <string>
#include <vector>

// The listener window, launching the main application ("serve" and the OpenPennloftParam
// setting) when it is missing. Null after telling the user why: string 158 when no program was
// found, 159 when it did not get ready, 160 otherwise. A window that does not pass
// CheckListener is returned after string 159.
HWND FindOrLaunchMainApp();
// Sends PLM_CHECKLISTENER; while the send succeeds with 0, asks again up to three more times a
// second apart. True when the last send succeeded with a non-zero answer.
bool CheckListener(HWND window);
// After an import: finds or launches the main application (logging "Unable to find Pennloft
// window." when that fails), lets it take the foreground and sends it the show-notes payload
// with from as wParam. Nothing is sent for a database id that is not a braced GUID.
void ShowNotes(HWND from, const std::u16string& databaseId, const std::vector<uint32_t>& noteIds);
// The click on the "Notes added" notification: as ShowNotes without foreground permission and
// without a log line; nothing unless both the database id and note ids are present.
void ShowNotesOnClick(HWND from, const std::u16string& databaseId,
                      const std::vector<uint32_t>& noteIds);
// Announces new notes (kind 13), then new tags (kind 4, only when there are any), to a running
// listener; nothing when it is not running or the database id is not a braced GUID.
void ReportBaseChanges(HWND from, const std::u16string& databaseId,
                       const std::vector<uint32_t>& noteIds, const std::vector<uint32_t>& tagIds);
