// The clip road: queue, processing loop, sign-in, results, New Clip dialog, import and the
// announcements.
#include "bridge/ClipPipeline.h"

#include "app/AppGlobal.h"
#include "app/AppLog.h"
#include "app/AppStrings.h"
#include "base/Buffer.h"
#include "bridge/Enumerate.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "platform/Format.h"
#include "platform/com/HResult.h"

#include <unistd.h>

namespace {

// Strings of the clip road.
enum : uint32_t {
    IDS_PROCESSING_ERROR = 139,
    IDS_CONVERSION_FAILED = 140,
    IDS_CREATE_FAILED = 142,
    IDS_TAGGING_FAILED = 146,
    IDS_NO_DEFAULT_NOTEBOOK = 147,
    IDS_NO_NOTE_DATA = 148,
    IDS_IMPORT_FAILED = 149,
    IDS_OUT_OF_MEMORY_ARG = 150,
    IDS_QUOTA = 151,
    IDS_NOTES_ADDED = 153,
    IDS_SYNC_REQUIRED = 154,
    IDS_PROCESSING = 156,
    IDS_OUT_OF_MEMORY = 162,
    IDS_SKIP_FAILED = 164,
    IDS_LIMIT = 168,
};

// Builds the message in two layers: the text of argumentId, with insert formatted into it when
// given, becomes the argument of the general processing error. Pass insert only for a text that
// has a place for it.
void ShowProcessingError(uint32_t argumentId, const std::u16string* insert = nullptr) {
    std::u16string argument = LoadAppString(argumentId);
    if (insert) {
        argument = Format(argument.c_str(), insert->c_str());
    }
    g_AppGlobal.ShowMessage(nullptr, IDS_PROCESSING_ERROR, MB_OK, argument.c_str());
}

void LogErrors(const std::vector<std::u16string>& errors) {
    for (const std::u16string& error : errors) {
        // The error is passed as an argument and not as the format, so a percent sign in it is
        // printed as it stands.
        g_AppLog.Log(u"%s", error.c_str());
    }
}

// Cuts the list at each bar and drops empty pieces: "ann||bob|" gives "ann" and "bob", and an
// empty list gives no users.
std::vector<std::u16string> SplitUsers(std::u16string_view list) {
    std::vector<std::u16string> users;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(u'|', start);
        if (end == std::u16string_view::npos) {
            // The last piece has no bar after it and ends with the list. start then becomes size +
            // 1, which ends the loop: for "a|b" it goes 0, 2, 4.
            end = list.size();
        }
        if (end > start) {
            users.emplace_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return users;
}

} // namespace

// m_ui is never null: without a ui it points at this object's own m_headless, so the stages call
// it unchecked. The announcer may be null and is tested before use.
CClipPipeline::CClipPipeline(IClipperUI* ui, IMainAppAnnouncer* announcer)
    : m_ui(ui ? ui : &m_headless), m_announcer(announcer) {}

// Defined here because the header only forward-declares the message and result classes, and the
// unique_ptr members need the complete types to delete them.
CClipPipeline::~CClipPipeline() = default;

int CClipPipeline::Enqueue(uint32_t senderWindow, const void* data, uint32_t count, uint32_t tag) {
    if (m_errorFlag) {
        g_AppLog.Log(u"Unable to process data due to error state");
        return 0;
    }
    if (data == nullptr || count == 0) {
        g_AppLog.Log(u"Received clipping request with no data");
        return 0;
    }
    // Built before the lock is taken, so the lock covers only the push and the processing thread
    // is not held up by the construction.
    auto message = std::make_unique<CClipperMessage>(senderWindow, data, count, tag);
    CCriticalSectionLock hold(m_queueLock);
    m_queue.push_back(std::move(message));
    return 1;
}

size_t CClipPipeline::GetQueueLength() {
    CCriticalSectionLock hold(m_queueLock);
    return m_queue.size();
}

// Moves the oldest message out under the lock and hands its ownership to the caller. The lock is
// free again before processing starts, so Enqueue does not wait while a clip is converted or a
// dialog is open.
std::unique_ptr<CClipperMessage> CClipPipeline::TakeMessage() {
    CCriticalSectionLock hold(m_queueLock);
    if (m_queue.empty()) {
        return nullptr;
    }
    std::unique_ptr<CClipperMessage> message = std::move(m_queue.front());
    m_queue.pop_front();
    return message;
}

void CClipPipeline::RunLoop() {
    HRESULT hr = EnterApartment();
    if (FAILED(hr)) {
        g_AppLog.Log(u"Error initializing COM: %s", GetHResultText(hr).c_str());
        // No LeaveApartment here: only a successful entry has to be matched.
        return;
    }
    // The flag is looked at between messages only; those still queued when it is set are not
    // processed.
    while (!m_stopFlag) {
        if (std::unique_ptr<CClipperMessage> message = TakeMessage()) {
            g_AppLog.Trace(u"Starting message processing");
            bool end = ProcessMessage(*message);
            g_AppLog.Trace(u"Completed message processing");
            message.reset();
            if (end) {
                break;
            }
        }
        // A cancellation point: a terminated thread ends here.
        usleep(m_pollMilliseconds * 1000);
    }
    LeaveApartment();
}

void CClipPipeline::CloseProgress() {
    if (m_progress != 0) {
        m_ui->CloseNotification(m_progress);
        m_progress = 0;
    }
}

// Fills the per-message members, runs the stages that read them and clears them again. m_app is
// released here, before RunLoop leaves the apartment.
bool CClipPipeline::ProcessMessage(const CClipperMessage& message) {
    bool end = false;
    m_options.Reset();
    m_senderWindow = message.GetSender();
    m_result = std::make_unique<CPLCEConversionResult>();
    g_AppLog.Trace(u"Performing login");
    if (g_AppGlobal.IsShowNotifications()) {
        m_progress = m_ui->ShowProgress(LoadAppString(IDS_PROCESSING));
    }
    // Attach takes over the reference that SignIn gave up with Detach. When it is null the clip is
    // dropped, since SignIn has already told the user why.
    m_app.Attach(SignIn(&m_progress, m_senderWindow));
    if (m_app) {
        g_AppLog.Trace(u"Converting message to a set of PLEX.");
        // SignIn closes the notification and zeroes the handle before it asks the user anything,
        // so the conversion may need a new one.
        if (m_progress == 0 && g_AppGlobal.IsShowNotifications()) {
            m_progress = m_ui->ShowProgress(LoadAppString(IDS_PROCESSING));
        }
        bool converted = m_converter.Convert(&message, *m_result, m_options);
        // Closed before the results are handled, so that it does not stand beside an error message
        // or the New Clip dialog.
        CloseProgress();
        if (!converted) {
            ShowProcessingError(IDS_CONVERSION_FAILED);
        } else {
            ProcessResults();
            // The request is taken over and cleared, so it counts for this message alone.
            end = m_endRequested;
            m_endRequested = false;
        }
        m_app.Release();
    }
    // Needed when sign-in failed with the notification still open; does nothing once the handle is
    // 0.
    CloseProgress();
    m_senderWindow = 0;
    m_result.reset();
    return end;
}

// Tries the last login silently first and falls back to the dialog. The caller owns the returned
// reference and must attach or release it.
IPennloftApplication* CClipPipeline::SignIn(uint32_t* progress, uint32_t ownerWindow) {
    CComPtr<IPennloftApplication> app;
    HRESULT hr = CreateApplication(app);
    if (FAILED(hr) || !app) {
        hr = FAILED(hr) ? hr : E_POINTER;
        g_AppLog.Log(u"Unable to create Pennloft object: 0x%X", uint32_t(hr));
        g_AppGlobal.ShowMessage(nullptr, IDS_CREATE_FAILED, MB_OK, uint32_t(hr));
        return nullptr;
    }
    std::u16string lastLogin = g_AppGlobal.GetLastLogin();
    if (!lastLogin.empty() && SUCCEEDED(app->SignIn(lastLogin, u"", u"_from_vault"))) {
        return app.Detach();
    }
    CComBSTR list;
    hr = app->get_UserList(&list);
    // Comes before both the message box and the dialog below. Zeroing the caller's handle keeps it
    // from closing the same notification twice.
    if (progress && *progress != 0) {
        m_ui->CloseNotification(*progress);
        *progress = 0;
    }
    if (FAILED(hr)) {
        g_AppLog.Log(u"Could not locate any databases.");
        g_AppGlobal.ShowMessage(nullptr, IDS_SYNC_REQUIRED, MB_OK);
        return nullptr;
    }
    std::vector<std::u16string> users = SplitUsers(list.Text());
    // The main application's last login is proposed first, and the clipper's own remembered name
    // only when there is none.
    std::u16string userName = lastLogin.empty() ? g_AppGlobal.GetClipperLastLogin() : lastLogin;
    int answer = m_ui->RunLoginDialog(ownerWindow, userName, users, app.Get());
    if (answer != IDOK) {
        if (answer == kDialogNotCreated) {
            g_AppLog.Log(u"Sign-in dialog could not be created");
        }
        // Gives up the application object, so the Detach at the end returns null.
        app.Release();
    }
    // Reached after a cancelled dialog as well: whatever name userName then holds is remembered.
    if (!userName.empty()) {
        g_AppGlobal.SetClipperLastLogin(userName);
    }
    return app.Detach();
}

void CClipPipeline::ProcessResults() {
    if (m_result->IsFailed()) {
        std::vector<std::u16string> errors;
        m_result->GetErrors(errors);
        LogErrors(errors);
        ShowProcessingError(IDS_CONVERSION_FAILED);
        return;
    }
    uint32_t count = m_result->GetNoteCount();
    g_AppLog.Log(u"Processing conversion results. %d result(s) to process", int(count));
    // The user is asked at most once per clip. With three notes of which two failed, the first
    // failure brings up the question and the second is only logged.
    bool asked = false;
    for (const auto& note : *m_result) {
        if (note->GetStatus() == CPLCENoteConversionResult::kStatusConverted) {
            continue;
        }
        std::vector<std::u16string> errors;
        note->GetErrors(errors);
        LogErrors(errors);
        if (asked) {
            continue;
        }
        asked = true;
        // The only note failed, so there is nothing to go on with and an error replaces the
        // question.
        if (count == 1) {
            ShowProcessingError(IDS_CONVERSION_FAILED);
            return;
        }
        // No abandons the whole clip, converted notes included.
        if (g_AppGlobal.ShowMessage(nullptr, IDS_SKIP_FAILED, MB_YESNO) == IDNO) {
            return;
        }
    }
    m_stripStyles = g_AppGlobal.IsStripStyles();
    // The dialog appears only when the options ask for a notebook or tags and the user has not
    // chosen to skip it. Otherwise null sends the notes to the clipping notebook.
    if ((!m_options.GetAskNotebook() && !m_options.GetAskTags()) || g_AppGlobal.IsSkipDialog()) {
        ImportNote(nullptr);
        return;
    }
    g_AppLog.Trace(u"Displaying add note dialog.");
    m_endRequested = ShowNewClipDialog();
}

// Returns true only for the dialog's Exit; an import, a cancel and a failure all return false and
// let the loop go on.
bool CClipPipeline::ShowNewClipDialog() {
    CComPtr<IPennloftCollection> collection;
    if (FAILED(m_app->get_PersonalNotebooks(collection.Put())) || !collection) {
        return false;
    }
    // The request holds plain pointers to these maps, so they must live until RunNewClipDialog
    // returns.
    CNotebookMap personal;
    CNotebookMap shared;
    CNotebookMap business;
    ListNotebooks(collection.Get(), personal);
    CComPtr<IPennloftCollection> linked;
    if (SUCCEEDED(m_app->get_LinkedNotebooks(linked.Put())) && linked) {
        int32_t businessId = 0;
        if (FAILED(m_app->get_BusinessId(&businessId))) {
            // Without a business id every writable linked notebook is listed as shared.
            businessId = 0;
        }
        ListLinkedNotebooks(linked.Get(), shared, business, businessId);
    }
    CNewClipRequest request;
    request.app = m_app.Get();
    request.personal = &personal;
    request.shared = &shared;
    request.business = &business;
    request.clippingNotebookName = GetClippingNotebookName(m_app.Get());
    request.senderWindow = m_senderWindow;
    if (personal.empty()) {
        return false;
    }
    request.noteCount = m_result->GetNoteCount();
    if (request.noteCount == 1) {
        const CPLCENoteConversionResult* note = m_result->GetNoteResult(0);
        request.title = note->GetTitle();
        request.source = note->GetSourceUrl();
        // A note without a source address shows its author instead, and authorLabel tells the
        // dialog which of the two it got.
        if (request.source.empty()) {
            request.source = note->GetAuthor();
            request.authorLabel = true;
        }
    }
    CNewClipAnswer answer;
    int result = m_ui->RunNewClipDialog(request, answer);
    // A missing dialog does not lose the clip: it is imported as if no dialog had been wanted. The
    // headless form takes this way.
    if (result == kDialogNotCreated) {
        ImportNote(nullptr);
    } else if (result == IDOK) {
        // Read again because the setting may have changed while the dialog was open.
        m_stripStyles = g_AppGlobal.IsStripStyles();
        if (m_result->GetNoteCount() == 1) {
            m_result->GetNoteResult(0)->SetTitle(answer.title);
        }
        for (const auto& note : *m_result) {
            // Notes that failed to convert stay out of the import; they take no tags.
            if (note->GetStatus() != CPLCENoteConversionResult::kStatusConverted) {
                continue;
            }
            // The question comes only when tagging failed. Yes goes on without those tags being
            // assured; No ends here, before anything is imported.
            if (!note->AddTags(answer.tags) &&
                g_AppGlobal.ShowMessage(nullptr, IDS_TAGGING_FAILED, MB_YESNO) == IDNO) {
                return false;
            }
        }
        ImportNote(answer.notebook.Get());
    } else if (result == kNewClipExit) {
        return true;
    }
    return false;
}

// Settles the destination, strips styles if wanted, fetches the PLEX, copies it into a byte array,
// imports it and collects the new ids for the announcements. Each failure on the way to the import
// is logged, shown and ends the method.
void CClipPipeline::ImportNote(IPennloftNotebook* notebook) {
    CComPtr<IPennloftNotebook> destination(notebook);
    HRESULT lastHr = S_OK;
    if (!destination) {
        HRESULT hr = m_app->get_ClippingNotebook(destination.Put());
        if (FAILED(hr) || !destination) {
            hr = FAILED(hr) ? hr : E_POINTER;
            g_AppLog.Log(u"ImportNote: unable to get default notebook: 0x%X", uint32_t(hr));
            CComBSTR text;
            m_app->GetErrorText(hr, &text);
            ShowProcessingError(IDS_NO_DEFAULT_NOTEBOOK, &text.Text());
            return;
        }
    }
    // Must come before GetPLEX, so that the fetched document can reflect the stripping.
    if (m_stripStyles) {
        for (const auto& note : *m_result) {
            note->StripStyles();
        }
    }
    g_AppLog.Trace(u"Getting final PLEX.");
    CBuffer plex;
    if (!m_result->GetPLEX(plex)) {
        g_AppLog.Log(u"ImportNote: unable to get PLEX: 0x%X", uint32_t(lastHr));
        std::vector<std::u16string> errors;
        m_result->GetErrors(errors);
        LogErrors(errors);
        ShowProcessingError(IDS_NO_NOTE_DATA);
        return;
    }
    CSafeByteArray bytes;
    if (!bytes.Assign(plex.GetData(), plex.GetLength())) {
        g_AppLog.Log(u"Unable to create SAFEARRAY");
        ShowProcessingError(IDS_OUT_OF_MEMORY_ARG);
        return;
    }
    // The array has its own copy by now, so the buffer is freed to avoid keeping the document
    // twice during the import.
    plex.Free();
    g_AppLog.Trace(u"Importing PLEX.");
    CComPtr<IPennloftCollection> notes;
    CComPtr<IPennloftCollection> tags;
    HRESULT hr = destination->Import(bytes.GetAddress(), notes.Put(), tags.Put());
    if (FAILED(hr)) {
        // Quota and limit errors have messages of their own and are tested before the general one.
        // A test counts only if the call succeeds and sets the flag; comparing with VARIANT_FALSE
        // matters because VARIANT_TRUE is -1.
        VARIANT_BOOL flag = VARIANT_FALSE;
        if (SUCCEEDED(m_app->IsQuotaError(hr, &flag)) && flag != VARIANT_FALSE) {
            g_AppLog.Log(u"Import failed: quota exceeded.");
            g_AppGlobal.ShowMessage(nullptr, IDS_QUOTA, MB_OK);
            return;
        }
        flag = VARIANT_FALSE;
        if (SUCCEEDED(m_app->IsLimitError(hr, &flag)) && flag != VARIANT_FALSE) {
            g_AppLog.Log(u"Import failed: limit reached");
            g_AppGlobal.ShowMessage(nullptr, IDS_LIMIT, MB_OK);
            return;
        }
        CComBSTR text;
        m_app->GetErrorText(hr, &text);
        g_AppLog.Log(u"Import failed: 0x%X = %s", uint32_t(hr), text.Text().c_str());
        ShowProcessingError(IDS_IMPORT_FAILED, &text.Text());
        return;
    }
    CImportReport report;
    static const EnumerateLogTexts kNotesLog{u"Unable to get notes enumerator: 0x%X"};
    EnumerateCollection<IPennloftNote>(
        notes.Get(),
        [&](IPennloftNote* note) {
            int32_t id = 0;
            HRESULT idHr = note->get_Id(&id);
            if (FAILED(idHr)) {
                g_AppLog.Log(u"Unable to obtain note ID: 0x%X", uint32_t(idHr));
                return;
            }
            report.noteIds.push_back(uint32_t(id));
        },
        &kNotesLog);
    CComBSTR databaseId;
    // The announcements need both a note id and the database id. Without them the method ends
    // quietly, though the import itself has succeeded.
    if (report.noteIds.empty() || FAILED(m_app->get_DatabaseId(&databaseId))) {
        return;
    }
    report.databaseId = databaseId.Detach();
    static const EnumerateLogTexts kTagsLog{u"Unable to get tags enumerator: 0x%X"};
    EnumerateCollection<IPennloftTag>(
        tags.Get(),
        [&](IPennloftTag* tag) {
            uint32_t id = 0;
            HRESULT idHr = tag->get_Id(&id);
            if (FAILED(idHr)) {
                g_AppLog.Log(u"Unable to obtain tag ID: 0x%X", uint32_t(idHr));
                return;
            }
            report.tagIds.push_back(id);
        },
        &kTagsLog);
    ReportImport(report);
}

void CClipPipeline::ReportImport(const CImportReport& report) {
    // The change is reported before the notes are asked to open. Without an announcer both are
    // skipped, but the notification below can still appear.
    if (m_announcer) {
        m_announcer->ReportBaseChanges(report.databaseId, report.noteIds, report.tagIds);
        if (g_AppGlobal.IsOpenInNewWindow()) {
            m_announcer->ShowNotes(report.databaseId, report.noteIds);
        }
    }
    if (g_AppGlobal.IsShowNotifications()) {
        m_ui->ShowNotesAdded(
            FormatInserts(LoadAppString(IDS_NOTES_ADDED), {int32_t(report.noteIds.size())}),
            report);
    }
}
