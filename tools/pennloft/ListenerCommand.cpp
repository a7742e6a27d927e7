// pennloft serve: the application's listener window on this thread's message loop, until
// SIGINT or SIGTERM.
#include "Command.h"

#include "app/AppGlobal.h"
#include "base/Utf8.h"
#include "platform/LastError.h"
#include "platform/MessageLoop.h"
#include "store/ListenerWindow.h"
#include "store/NoteRenderer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pennloft {

namespace {

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

class CServeSink final : public IListenerSink {
public:
    explicit CServeSink(CContext& context) : m_context(context) {}

    void OnShowNotes(const ShowNotesRequest& request) override {
        std::string database = GuidText(request.database);
        if (database != m_context.store.DatabaseId()) {
            OnRefused("show notes of another store " + database);
            return;
        }
        // The user last signed in is read afresh, as every command does.
        StoreUser user;
        if (FAILED(m_context.store.FindUser(Utf16ToUtf8(g_AppGlobal.GetLastLogin()), user))) {
            OnRefused("show notes: no user is signed in");
            return;
        }
        for (uint32_t id : request.noteIds) {
            NoteRecord note;
            if (FAILED(m_context.store.GetNote(user.id, id, note))) {
                std::fprintf(stderr, "pennloft serve: note %u to show does not exist\n", id);
                continue;
            }
            CContext::Print({std::to_string(note.id), note.notebookName, note.title});
            if (HasDisplay()) {
                Open(user, id);
            }
        }
        std::fflush(stdout);
    }

    void OnBaseChanges(const BaseChanges& changes) override {
        std::string ids;
        for (uint32_t id : changes.ids) {
            ids += (ids.empty() ? "" : ",") + std::to_string(id);
        }
        m_recorded.push_back(changes);
        CContext::Print(
            {changes.kind == kBaseChangeNotes ? "notes" : "tags", GuidText(changes.database), ids});
        std::fflush(stdout);
    }

    void OnRefused(const std::string& reason) override {
        std::fprintf(stderr, "pennloft serve: refused a message: %s\n", reason.c_str());
        std::fflush(stderr);
    }

private:
    // Renders the note into the cache and hands the page to the desktop's opener, without a
    // shell and without waiting for it.
    void Open(const StoreUser& user, uint32_t id) {
        std::string folder = NoteCacheFolder(id);
        std::string error;
        if (FAILED(RenderNoteToFolder(m_context.store, user.id, id, folder, error))) {
            std::fprintf(stderr, "pennloft serve: cannot render note %u: %s\n", id, error.c_str());
            return;
        }
        std::string page = folder + "/index.html";
        if (fork() == 0) {
            char* const argv[] = {const_cast<char*>("xdg-open"), page.data(), nullptr};
            execvp("xdg-open", argv);
            _exit(127);
        }
    }

    CContext& m_context;
    std::vector<BaseChanges> m_recorded;
};

} // namespace

int RunServe(CContext& context, const Args&) {
    if (!context.OpenStore()) {
        return 1;
    }
    // The signals are taken by a thread of their own that ends the loop; every other thread,
    // those of the window layer included, keeps them blocked.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // Openers are not waited for; the system reaps them.
    signal(SIGCHLD, SIG_IGN);

    CMessageLoop loop;
    CServeSink sink(context);
    CListenerWindow procedure(&sink);
    HWND window = CreateMessageWindow(kListenerClassName, &procedure, &loop);
    if (window == nullptr) {
        uint32_t error = GetLastError();
        return CContext::Error(error == ERROR_CLASS_ALREADY_EXISTS
                                   ? "another listener window is running"
                                   : "cannot create the listener window: " +
                                         Utf16ToUtf8(GetErrorText(error)));
    }
    std::thread waiter([&] {
        int signalNumber = 0;
        sigwait(&stops, &signalNumber);
        loop.Quit(0);
    });
    int code = loop.Run();
    DestroyWindow(window);
    waiter.join();
    return code;
}

} // namespace pennloft
