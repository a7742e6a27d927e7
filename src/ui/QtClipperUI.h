// The service's user interface on Qt: notifications, the sign-in dialog and the New Clip dialog
// of the clip road, shown on the GUI thread for whichever thread asks.
#pragma once

#include "bridge/ClipperUI.h"
#include "ui/AlertBox.h"

#include <map>
#include <mutex>

class CQtClipperUI : public IClipperUI, public IAlertBoxClickCallback {
public:
    // announcer (may be null) opens the notes of a clicked "Notes added" box.
    explicit CQtClipperUI(IMainAppAnnouncer* announcer);
    ~CQtClipperUI() override;

    uint32_t ShowProgress(const std::u16string& text) override;
    void CloseNotification(uint32_t handle) override;
    void ShowNotesAdded(const std::u16string& text, const CImportReport& report) override;
    int RunLoginDialog(uint32_t ownerWindow, std::u16string& userName,
                       const std::vector<std::u16string>& users,
                       IPennloftApplication* app) override;
    int RunNewClipDialog(const CNewClipRequest& request, CNewClipAnswer& answer) override;
    void CancelDialogs() override;

    void OnAlertBoxClick(CAlertBox* box) override;

private:
    IMainAppAnnouncer* m_announcer;
    std::mutex m_lock;
    uint32_t m_nextHandle = 1;
    std::map<uint32_t, CAlertBox*> m_progress;
};
