// What the clip road asks of the user interface: notifications, the sign-in dialog and the
// New Clip dialog. The user interface installs its implementation; without one, the headless
// form below answers the way a missing dialog does.
#pragma once

#include "bridge/Catalogue.h"
#include "bridge/ImportReport.h"

#include <cstdint>
#include <string>
#include <vector>

// What the New Clip dialog is shown with.
struct CNewClipRequest {
    IPennloftApplication* app = nullptr;
    const CNotebookMap* personal = nullptr;
    const CNotebookMap* shared = nullptr;
    const CNotebookMap* business = nullptr;
    std::u16string clippingNotebookName;
    uint32_t senderWindow = 0;
    // One note: its title and its source (or author, with authorLabel set); several notes:
    // their number.
    uint32_t noteCount = 0;
    std::u16string title;
    std::u16string source;
    bool authorLabel = false;
};

// What it ends with when Add Note was pressed.
struct CNewClipAnswer {
    std::u16string title;
    std::vector<std::u16string> tags;
    CComPtr<IPennloftNotebook> notebook;
};

// The New Clip dialog's Exit button.
inline constexpr int kNewClipExit = 57665;
// A dialog that could not be created.
inline constexpr int kDialogNotCreated = -1;

class IClipperUI {
public:
    virtual ~IClipperUI() = default;
    // Shows a progress notification without time-out; returns its handle (0 when none shown).
    virtual uint32_t ShowProgress(const std::u16string& text) = 0;
    virtual void CloseNotification(uint32_t handle) = 0;
    // The "Notes added" notification: closes itself after 3 s, a click shows the notes.
    virtual void ShowNotesAdded(const std::u16string& text, const CImportReport& report) = 0;
    // The sign-in dialog, modal: IDOK only when app signed in; userName is preselected and
    // then holds the chosen name. kDialogNotCreated when it cannot be shown.
    virtual int RunLoginDialog(uint32_t ownerWindow, std::u16string& userName,
                               const std::vector<std::u16string>& users, IPennloftApplication* app) = 0;
    // The New Clip dialog: IDOK (answer filled), kNewClipExit, IDCANCEL, or kDialogNotCreated.
    virtual int RunNewClipDialog(const CNewClipRequest& request, CNewClipAnswer& answer) = 0;
    // Ends every dialog the processing thread shows as if Cancel had been pressed (at shutdown
    // and at the end of the session); any thread.
    virtual void CancelDialogs() = 0;
};

// Nothing can be shown: notifications go to the log, sign-in asks nobody and fails, the New
// Clip dialog cannot be created.
class CHeadlessClipperUI : public IClipperUI {
public:
    uint32_t ShowProgress(const std::u16string& text) override;
    void CloseNotification(uint32_t) override {}
    void ShowNotesAdded(const std::u16string& text, const CImportReport& report) override;
    int RunLoginDialog(uint32_t ownerWindow, std::u16string& userName,
                       const std::vector<std::u16string>& users, IPennloftApplication* app) override;
    int RunNewClipDialog(const CNewClipRequest&, CNewClipAnswer&) override {
        return kDialogNotCreated;
    }
    void CancelDialogs() override {}
};

// How the main application hears of imports: implemented by the service shell over the
// listener window; without one nothing is announced.
class IMainAppAnnouncer {
public:
    virtual ~IMainAppAnnouncer() = default;
    virtual void ReportBaseChanges(const std::u16string& databaseId,
                                   const std::vector<uint32_t>& noteIds,
                                   const std::vector<uint32_t>& tagIds) = 0;
    virtual void ShowNotes(const std::u16string& databaseId,
                           const std::vector<uint32_t>& noteIds) = 0;
};
