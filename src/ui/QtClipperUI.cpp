// The clip road's dialogs and notifications carried over to the Qt user interface.
#include "ui/QtClipperUI.h"

#include "app/AppStrings.h"
#include "app/WindowSystem.h"
#include "bridge/Enumerate.h"
#include "platform/com/Apartment.h"
#include "ui/AddNoteDlg.h"
#include "ui/AutoCompleteTagProvider.h"
#include "ui/GuiThread.h"
#include "ui/UiService.h"

#include <QApplication>

namespace {

// Tag completion over the main application's tag search. The look-up runs on the completion
// source's thread, which enters an apartment of its own for it.
class CAppTagFinder : public ITagFinder {
public:
    explicit CAppTagFinder(IPennloftApplication* app) : m_app(app) {}
    bool FindTags(const std::u16string& pattern, uint32_t limit, std::vector<Tag>& out) override {
        if (!m_app) {
            return false;
        }
        // Declared before the collection pointer: locals are destroyed in reverse order, so tags
        // is released before the apartment object goes.
        CComApartment apartment;
        CComPtr<IPennloftCollection> tags;
        // The limit goes to the search itself, and hidden or unreadable tags are dropped from what
        // it returns, so out can gain fewer entries than the search found.
        if (FAILED(m_app->FindTags(CComBSTR(pattern), int32_t(limit), tags.Put())) || !tags) {
            return false;
        }
        HRESULT hr = EnumerateCollection<IPennloftTag>(
            tags.Get(), std::function<void(IPennloftTag*)>([&](IPennloftTag* tag) {
                VARIANT_BOOL hidden = 0;
                CComBSTR name;
                // A tag whose flag cannot be read is left out, as a hidden one is.
                if (FAILED(tag->get_Hidden(&hidden)) || hidden || FAILED(tag->get_Name(&name))) {
                    return;
                }
                out.push_back({name.Text(), false});
            }));
        // When the enumeration fails the result is false, but tags appended before the failure
        // stay in out.
        return SUCCEEDED(hr);
    }

private:
    // Held without taking a reference, so the application must outlive the finder and its look-ups
    // on the completion thread.
    IPennloftApplication* m_app;
};

// Appends one entry per notebook and numbers it by its place in keys, which the calls for
// personal, business and shared notebooks have in common: after two personal notebooks the first
// business one gets key 2. The stored pointers are borrowed from the map, which must stay alive
// while keys is used. A null map adds nothing.
void AddNotebooks(const CNotebookMap* map, std::vector<CNewClipNotebook>& out,
                  std::vector<IPennloftNotebook*>& keys, bool withOwner) {
    if (!map) {
        return;
    }
    for (const auto& [name, notebook] : *map) {
        CNewClipNotebook item;
        item.name = QString::fromStdU16String(name);
        item.key = keys.size();
        keys.push_back(notebook.Get());
        if (withOwner) {
            CComBSTR owner;
            if (notebook.Get() && SUCCEEDED(notebook.Get()->get_OwnerName(&owner))) {
                item.owner = QString::fromStdU16String(owner.Text());
            }
        }
        out.push_back(std::move(item));
    }
}

} // namespace

CQtClipperUI::CQtClipperUI(IMainAppAnnouncer* announcer) : m_announcer(announcer) {}

CQtClipperUI::~CQtClipperUI() = default;

// The box is shown before the lock is taken, so m_lock covers only the handle table and is not
// held during user interface work. The result is 0 when there is no box.
uint32_t CQtClipperUI::ShowProgress(const std::u16string& text) {
    CAlertBox* box = ShowNotification(nullptr, QString::fromStdU16String(text), {}, {}, -1);
    if (!box) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    uint32_t handle = m_nextHandle++;
    m_progress[handle] = box;
    return handle;
}

// The entry is removed under the lock and the box is closed after it is let go, so a handle closed
// twice, even from two threads, closes its box once. The leading :: picks the free function;
// without it the name would mean this method.
void CQtClipperUI::CloseNotification(uint32_t handle) {
    CAlertBox* box = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_progress.find(handle);
        if (it == m_progress.end()) {
            return;
        }
        box = it->second;
        m_progress.erase(it);
    }
    ::CloseNotification(box);
}

void CQtClipperUI::ShowNotesAdded(const std::u16string& text, const CImportReport& report) {
    // Passing this makes the box report a click to OnAlertBoxClick, which takes the note ids and
    // the target id from the box itself.
    ShowNotification(nullptr, QString::fromStdU16String(text), report.noteIds,
                     QString::fromStdU16String(report.databaseId), 3000, this);
}

void CQtClipperUI::OnAlertBoxClick(CAlertBox* box) {
    if (m_announcer) {
        m_announcer->ShowNotes(box->GetTargetGuid().toStdU16String(), box->GetNoteIds());
    }
}

int CQtClipperUI::RunLoginDialog(uint32_t, std::u16string& userName,
                                 const std::vector<std::u16string>& users,
                                 IPennloftApplication* app) {
    QStringList names;
    for (const auto& user : users) {
        names << QString::fromStdU16String(user);
    }
    CSignInAnswer answer =
        ShowSignInDialog(nullptr, QString::fromStdU16String(userName), names,
                         [app](const QString& user, const QString& password) -> int32_t {
                             // A missing application shows up only as a failed attempt; the dialog
                             // still opens.
                             if (!app) {
                                 return int32_t(E_POINTER);
                             }
                             return app->SignIn(CComBSTR(user.toStdU16String()),
                                                CComBSTR(password.toStdU16String()), CComBSTR());
                         });
    // Written back after a cancel too; only the return value tells whether the sign-in succeeded.
    userName = answer.userName.toStdU16String();
    return answer.signedIn ? IDOK : IDCANCEL;
}

int CQtClipperUI::RunNewClipDialog(const CNewClipRequest& request, CNewClipAnswer& answer) {
    CAppTagFinder finder(request.app);
    CNewClipData data;
    std::vector<IPennloftNotebook*> keys;
    AddNotebooks(request.personal, data.personal, keys, false);
    AddNotebooks(request.business, data.business, keys, false);
    AddNotebooks(request.shared, data.shared, keys, true);
    data.notebookName = QString::fromStdU16String(request.clippingNotebookName);
    data.severalNotes = request.noteCount > 1;
    // A count of 0 becomes 1. With 3 notes severalNotes is set, and title, source and author keep
    // their defaults.
    data.noteCount = int(std::max<uint32_t>(1, request.noteCount));
    if (!data.severalNotes) {
        data.title = QString::fromStdU16String(request.title);
        data.source = QString::fromStdU16String(request.source);
        data.author = request.authorLabel;
    }
    // The dialog works with a pointer to a local, which stays alive until ShowNewClipDialog has
    // returned.
    data.tagFinder = &finder;
    CNewClipResult result = ShowNewClipDialog(data);
    switch (result.exitCode) {
    case NEWCLIP_ADD:
        answer.title = result.title.toStdU16String();
        answer.tags.clear();
        for (const QString& tag : result.tags) {
            answer.tags.push_back(tag.toStdU16String());
        }
        answer.notebook = nullptr;
        // The key is an index into keys, so it is checked against the size; with no key or one out
        // of range, answer.notebook stays null. Exits other than Add leave answer untouched.
        if (result.notebookKey && *result.notebookKey < keys.size()) {
            answer.notebook = CComPtr<IPennloftNotebook>(keys[size_t(*result.notebookKey)]);
        }
        return IDOK;
    case NEWCLIP_EXIT:
        return kNewClipExit;
    default:
        return IDCANCEL;
    }
}

void CQtClipperUI::CancelDialogs() {
    if (!QCoreApplication::instance()) {
        return;
    }
    // Queued to the application object's thread because widgets may be used only there. The method
    // therefore returns before the dialogs have closed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // Tested first so that a CAddNoteDlg gets its own cancel command; any other
                // visible top-level QDialog is rejected, whether or not it is the sign-in dialog.
                if (auto* dialog = dynamic_cast<CAddNoteDlg*>(w)) {
                    dialog->SendCommand(NEWCLIP_CANCEL);
                } else if (auto* login = dynamic_cast<QDialog*>(w); login && login->isVisible()) {
                    login->reject();
                }
            }
        },
        Qt::QueuedConnection);
}
