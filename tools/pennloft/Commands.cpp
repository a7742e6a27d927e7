// The commands of pennloft other than serve. Each reads its arguments, calls the store and
// prints records; failures print one error line.
#include "Command.h"
#include "Terminal.h"

#include "app/AppGlobal.h"
#include "base/Utf8.h"
#include "platform/registry/Registry.h"
#include "store/NoteRenderer.h"
#include "store/StoreErrors.h"
#include "store/StoreSettings.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pennloft {

// Line breaks in the text become spaces, so a failure stays one line on standard error whatever
// text is passed in. The fixed result 1 lets a handler print the error and leave with its exit
// code in one return statement.
int CContext::Error(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "error: %s\n", line.c_str());
    return 1;
}

// Asks the store for its last failure, so call it right after the store call that failed, before
// another call can replace the account. When the account is empty, only the given text is printed,
// without a colon.
int CContext::StoreError(const std::string& what) {
    std::string detail = store.LastError();
    return Error(detail.empty() ? what : what + ": " + detail);
}

// TABs and line breaks are blanked in a copy of each field before joining, so a reader can split a
// line on TABs. Empty fields keep their place: a tag 7 "work" without parent and not hidden prints
// as 7, TAB, work, TAB, TAB.
void CContext::Print(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string field = fields[i];
        for (char& c : field) {
            if (c == '\t' || c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        line += (i == 0 ? "" : "\t") + field;
    }
    std::printf("%s\n", line.c_str());
}

// A folder that is already set means the store is open, so helpers and handlers may call this
// repeatedly without opening it twice.
bool CContext::OpenStore() {
    if (!store.Folder().empty()) {
        return true;
    }
    if (FAILED(store.Open(GetStoreFolder(), ReadStoreOptions()))) {
        StoreError("cannot open the note store");
        return false;
    }
    return true;
}

// Opens the store first, so a handler that calls this needs no OpenStore of its own. On true both
// store and user are ready. On false the error line is already printed and the handler only has to
// return 1.
bool CContext::ResolveUser(const Args& args) {
    if (!OpenStore()) {
        return false;
    }
    std::string name = args.Get("--user");
    if (name.empty()) {
        name = Utf16ToUtf8(g_AppGlobal.GetLastLogin());
    }
    if (name.empty()) {
        Error("no user is signed in; sign in with \"pennloft login NAME\" or give --user NAME");
        return false;
    }
    if (FAILED(store.FindUser(name, user))) {
        Error("there is no user \"" + name + "\"");
        return false;
    }
    return true;
}

// The digits must fill the whole text: 0x10 gives 16 and 010 gives 10, while 12a, -1, +1 and
// 4294967296 are refused. A refused text can still change the value (12a leaves 12 in it), so use
// it only when the result is true.
bool ParseUnsigned(const std::string& text, uint32_t& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    int base = 10;
    // Needs more than two characters, so a bare 0x is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        begin += 2;
        base = 16;
    }
    auto [stop, ec] = std::from_chars(begin, end, value, base);
    return begin != end && ec == std::errc() && stop == end;
}

namespace {

// The entry through which the clip service finds the program, under HKEY_CURRENT_USER.
constexpr const char16_t* kAppPathsKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pennloft";

const char* KindName(NotebookKind kind) {
    switch (kind) {
    case NotebookKind::Personal:
        return "personal";
    case NotebookKind::Linked:
        return "linked";
    case NotebookKind::Business:
        return "business";
    }
    return "?";
}

// Refuses 0 as well as malformed text, so a true result means a nonzero id. It needs no store,
// which is why handlers run it before ResolveUser: a mistyped id fails without opening anything.
bool ParseNoteId(CContext& context, const std::string& text, uint32_t& id) {
    if (!ParseUnsigned(text, id) || id == 0) {
        context.Error("\"" + text + "\" is not a note id");
        return false;
    }
    return true;
}

// The notebook named by --notebook, else the clipping notebook.
bool NotebookOf(CContext& context, const Args& args, NotebookRecord& notebook) {
    // An absent option and an empty name both lead to the clipping notebook. The context's user
    // must be resolved beforehand, since both lookups go by its id.
    std::string name = args.Get("--notebook");
    HRESULT hr = name.empty() ? context.store.GetClippingNotebook(context.user.id, notebook)
                              : context.store.FindNotebook(context.user.id, name, notebook);
    if (FAILED(hr)) {
        context.StoreError("no such notebook");
        return false;
    }
    return true;
}

int UserAdd(CContext& context, const Args& args) {
    uint32_t business = 0;
    // Checked before the store is opened or a password is asked for. Without the option the user
    // is added with business 0.
    if (args.Has("--business-id") && !ParseUnsigned(args.Get("--business-id"), business)) {
        return context.Error("--business-id takes a number");
    }
    if (!context.OpenStore()) {
        return 1;
    }
    std::string password;
    std::string error;
    // The second argument is true here and false in Login: a new password is asked for twice on
    // the terminal, an existing one once.
    if (!ReadPassword(args.Has("--password-stdin"), true, password, error)) {
        return context.Error(error);
    }
    StoreUser user;
    HRESULT hr = context.store.AddUser(args.positional[0], password, int32_t(business), &user);
    // Wiped before the result is looked at, so the password is cleared on the failing path too.
    WipeText(password);
    if (FAILED(hr)) {
        return context.StoreError("cannot add the user");
    }
    CContext::Print({user.name});
    return 0;
}

int UserList(CContext& context, const Args&) {
    std::vector<std::string> names;
    if (!context.OpenStore() || FAILED(context.store.ListUsers(names))) {
        return context.StoreError("cannot list the users");
    }
    for (const std::string& name : names) {
        CContext::Print({name});
    }
    return 0;
}

// The order matters: the password is checked, then the credentials are kept, then LastLogin is
// written. A failure stops the later steps, so the name recorded here is one whose password was
// accepted and whose credentials were kept.
int Login(CContext& context, const Args& args) {
    if (!context.OpenStore()) {
        return 1;
    }
    std::string password;
    std::string error;
    if (!ReadPassword(args.Has("--password-stdin"), false, password, error)) {
        return context.Error(error);
    }
    StoreUser user;
    HRESULT hr = context.store.CheckPassword(args.positional[0], password, user);
    WipeText(password);
    if (hr == PL_E_INVALID_PASSWORD) {
        return context.Error("wrong password");
    }
    if (FAILED(hr)) {
        return context.StoreError("cannot sign in");
    }
    if (FAILED(context.store.RememberUser(user))) {
        return context.StoreError("cannot keep the credentials");
    }
    // ResolveUser falls back to the last login when --user is absent. The name recorded is the one
    // in the user record that CheckPassword filled in, not the text that was typed.
    if (!g_AppGlobal.Key().SetString(Utf8ToUtf16(user.name), u"LastLogin")) {
        return context.Error("cannot record the user in the settings");
    }
    return 0;
}

// The options are checked before ResolveUser, so a bad combination is reported without opening the
// store. Without --linked or --business the kind stays as NotebookRecord initialises it.
int NotebookAdd(CContext& context, const Args& args) {
    NotebookRecord notebook;
    notebook.name = args.positional[0];
    notebook.stack = args.Get("--stack");
    bool linked = args.Has("--linked");
    if (linked && args.Has("--business")) {
        return context.Error("a notebook is either --linked or --business");
    }
    // Only the linked branch below reads these three, so without this check they would be ignored
    // silently.
    if (!linked &&
        (args.Has("--owner") || args.Has("--business-id") || args.Has("--restrictions"))) {
        return context.Error("--owner, --business-id and --restrictions belong to --linked");
    }
    if (linked) {
        notebook.kind = NotebookKind::Linked;
        notebook.owner = args.Get("--owner");
        if (notebook.owner.empty()) {
            return context.Error("a linked notebook needs --owner");
        }
        uint32_t number = 0;
        if (args.Has("--business-id")) {
            // The id is kept as a signed 32-bit number, so the limit is 2147483647, about half of
            // what ParseUnsigned lets through.
            if (!ParseUnsigned(args.Get("--business-id"), number) || number > INT32_MAX) {
                return context.Error("--business-id takes a number");
            }
            notebook.businessId = int32_t(number);
        }
        if (args.Has("--restrictions")) {
            if (!ParseUnsigned(args.Get("--restrictions"), number)) {
                return context.Error("--restrictions takes a number (0x2: no new notes, "
                                     "0x2000: no new tags)");
            }
            // This is a set of bits, so the whole 32-bit range is taken: 0x2002 gives 8194, which
            // forbids both new notes and new tags.
            notebook.restrictions = int32_t(number);
        }
    } else if (args.Has("--business")) {
        notebook.kind = NotebookKind::Business;
    }
    if (!context.ResolveUser(args)) {
        return 1;
    }
    if (FAILED(context.store.AddNotebook(context.user.id, notebook))) {
        return context.StoreError("cannot add the notebook");
    }
    // A second step without undo: if it fails, the notebook stays in the store, the message says
    // so and the exit code is 1. It uses the id that AddNotebook left in the record.
    if (args.Has("--default") &&
        FAILED(context.store.SetClippingNotebook(context.user.id, notebook.id))) {
        return context.StoreError("the notebook was added but cannot take clips");
    }
    CContext::Print(
        {std::to_string(notebook.id), KindName(notebook.kind), notebook.name, notebook.stack});
    return 0;
}

int NotebookList(CContext& context, const Args& args) {
    if (!context.ResolveUser(args)) {
        return 1;
    }
    // One store call for each kind gives the grouping: personal, then business, then linked.
    // Records are printed kind by kind, so when a later call fails, the earlier ones are already
    // out.
    for (NotebookKind kind :
         {NotebookKind::Personal, NotebookKind::Business, NotebookKind::Linked}) {
        std::vector<NotebookRecord> notebooks;
        if (FAILED(context.store.ListNotebooks(context.user.id, kind, notebooks))) {
            return context.StoreError("cannot list the notebooks");
        }
        for (const NotebookRecord& notebook : notebooks) {
            CContext::Print(
                {std::to_string(notebook.id), KindName(kind), notebook.name, notebook.stack});
        }
    }
    return 0;
}

// The linked notebook named by --notebook; id 0 when the option is absent.
bool LinkedNotebookOf(CContext& context, const Args& args, uint32_t& id) {
    // Zero means no linked notebook. It is set first so that it also holds when the lookup fails.
    id = 0;
    if (!args.Has("--notebook")) {
        return true;
    }
    NotebookRecord notebook;
    // A personal or business notebook of that name gets the same answer as a missing one.
    if (FAILED(context.store.FindNotebook(context.user.id, args.Get("--notebook"), notebook)) ||
        notebook.kind != NotebookKind::Linked) {
        context.Error("there is no linked notebook \"" + args.Get("--notebook") + "\"");
        return false;
    }
    id = notebook.id;
    return true;
}

int TagAdd(CContext& context, const Args& args) {
    if (!context.ResolveUser(args)) {
        return 1;
    }
    uint32_t linked = 0;
    if (!LinkedNotebookOf(context, args, linked)) {
        return 1;
    }
    uint32_t parent = 0;
    if (args.Has("--parent")) {
        TagRecord found;
        if (FAILED(context.store.FindTagByName(context.user.id, args.Get("--parent"), found))) {
            return context.Error("there is no tag \"" + args.Get("--parent") + "\"");
        }
        parent = found.id;
    }
    TagRecord tag;
    if (FAILED(context.store.AddTag(context.user.id, args.positional[0], parent,
                                    args.Has("--hidden"), linked, &tag))) {
        return context.StoreError("cannot add the tag");
    }
    CContext::Print({std::to_string(tag.id), tag.name});
    return 0;
}

int TagList(CContext& context, const Args& args) {
    if (!context.ResolveUser(args)) {
        return 1;
    }
    uint32_t linked = 0;
    if (!LinkedNotebookOf(context, args, linked)) {
        return 1;
    }
    std::vector<TagRecord> tags;
    HRESULT hr = linked != 0 ? context.store.LinkedNotebookTags(context.user.id, linked, tags)
                             : context.store.ListTags(context.user.id, tags);
    if (FAILED(hr)) {
        return context.StoreError("cannot list the tags");
    }
    // Names are collected in a pass of their own, so printing does not depend on a parent coming
    // before its children. A parent that is not in the list prints as an empty name.
    std::map<uint32_t, std::string> names;
    for (const TagRecord& tag : tags) {
        names[tag.id] = tag.name;
    }
    for (const TagRecord& tag : tags) {
        CContext::Print({std::to_string(tag.id), tag.name,
                         tag.parentId != 0 ? names[tag.parentId] : std::string(),
                         tag.hidden ? "hidden" : ""});
    }
    return 0;
}

int NoteList(CContext& context, const Args& args) {
    if (!context.ResolveUser(args)) {
        return 1;
    }
    uint32_t notebookId = 0;
    // NotebookOf would fall back to the clipping notebook, so it is called only when the option is
    // given. Otherwise the id stays 0 and the listing is not limited to one notebook.
    if (args.Has("--notebook")) {
        NotebookRecord notebook;
        if (!NotebookOf(context, args, notebook)) {
            return 1;
        }
        notebookId = notebook.id;
    }
    std::vector<NoteRecord> notes;
    if (FAILED(context.store.ListNotes(context.user.id, notebookId, notes))) {
        return context.StoreError("cannot list the notes");
    }
    for (const NoteRecord& note : notes) {
        CContext::Print({std::to_string(note.id), note.notebookName, note.title,
                         std::to_string(note.resourceCount)});
    }
    return 0;
}

int NoteShow(CContext& context, const Args& args) {
    uint32_t id = 0;
    if (!ParseNoteId(context, args.positional[0], id) || !context.ResolveUser(args)) {
        return 1;
    }
    if (args.Has("--html")) {
        std::string error;
        if (FAILED(RenderNoteToFolder(context.store, context.user.id, id, args.Get("--html"),
                                      error))) {
            return context.Error(error);
        }
        CContext::Print({args.Get("--html") + "/index.html"});
        return 0;
    }
    NoteRecord note;
    std::string content;
    if (FAILED(context.store.GetNote(context.user.id, id, note, &content))) {
        return context.StoreError("cannot show the note");
    }
    PlexAttributes attributes;
    if (FAILED(context.store.GetNoteAttributes(context.user.id, id, attributes))) {
        return context.StoreError("cannot show the note");
    }
    // The first source-url that is not empty is printed and the search ends. A note without one
    // starts directly with its markup.
    for (const auto& [name, value] : attributes) {
        if (name == "source-url" && !value.empty()) {
            // One line, and nothing a terminal would take for a control sequence.
            std::string line = value;
            for (char& ch : line) {
                // The cast matters where char is signed: the UTF-8 bytes of an e-acute, 0xC3 0xA9,
                // would be negative there, count as below 0x20 and turn into spaces.
                ch = uint8_t(ch) < 0x20 || ch == 0x7F ? ' ' : ch;
            }
            std::printf("Source: %s\n", line.c_str());
            break;
        }
    }
    // Written by length, so a zero byte in the content does not cut it short as it would with %s.
    std::fwrite(content.data(), 1, content.size(), stdout);
    std::printf("\n");
    return 0;
}

int NoteOpen(CContext& context, const Args& args) {
    uint32_t id = 0;
    if (!ParseNoteId(context, args.positional[0], id) || !context.ResolveUser(args)) {
        return 1;
    }
    std::string folder = NoteCacheFolder(id);
    std::string error;
    if (FAILED(RenderNoteToFolder(context.store, context.user.id, id, folder, error))) {
        return context.Error(error);
    }
    std::string page = folder + "/index.html";
    CContext::Print({page});
    // Puts the path out before the wait below, which lasts until xdg-open ends.
    std::fflush(stdout);
    // The page is handed to the desktop's opener as one argument, without a shell.
    pid_t child = fork();
    if (child == 0) {
        char* const argv[] = {const_cast<char*>("xdg-open"), page.data(), nullptr};
        execvp("xdg-open", argv);
        // Reached only when execvp fails. Unlike exit, _exit does not run the exit handlers or
        // flush the buffers copied from the parent, and 127 reaches the parent as a nonzero
        // status.
        _exit(127);
    }
    int status = 0;
    // The order of the tests matters: status is set only once waitpid has succeeded, and the exit
    // code has a meaning only after a normal exit. A failed fork, a failed wait, death by a signal
    // and a nonzero code share one message.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return context.Error("xdg-open could not open " + page);
    }
    return 0;
}

int NoteDelete(CContext& context, const Args& args) {
    uint32_t id = 0;
    if (!ParseNoteId(context, args.positional[0], id) || !context.ResolveUser(args)) {
        return 1;
    }
    if (FAILED(context.store.DeleteNote(context.user.id, id))) {
        return context.StoreError("cannot delete the note");
    }
    return 0;
}

int Import(CContext& context, const Args& args) {
    if (!context.ResolveUser(args)) {
        return 1;
    }
    NotebookRecord notebook;
    if (!NotebookOf(context, args, notebook)) {
        return 1;
    }
    const std::string& path = args.positional[0];
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return context.Error(path + ": " + std::strerror(errno));
    }
    std::string document;
    char block[65536];
    size_t got;
    constexpr size_t kMaxDocument = 512u * 1024 * 1024;
    // Stops once the size has passed the limit, so at most one block beyond 536870912 bytes is
    // held. A document of exactly that size is accepted: the next read returns 0, and the check
    // below refuses only larger ones.
    while ((got = std::fread(block, 1, sizeof block, file)) > 0 &&
           document.size() <= kMaxDocument) {
        document.append(block, got);
    }
    // Has to be asked before fclose, after which the stream must not be used. A read error and the
    // end of the file can both end the loop, and only this tells them apart.
    bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        return context.Error(path + ": cannot be read");
    }
    if (document.size() > kMaxDocument) {
        return context.Error(path + ": larger than 512 MB");
    }
    ImportResult result;
    if (FAILED(context.store.Import(context.user.id, notebook.id, document, result))) {
        return context.StoreError("nothing imported");
    }
    for (uint32_t id : result.noteIds) {
        NoteRecord note;
        // Each new note is read back for its notebook and title. One that cannot be read is left
        // out of the output, and the finished import still returns 0.
        if (SUCCEEDED(context.store.GetNote(context.user.id, id, note))) {
            CContext::Print({std::to_string(note.id), note.notebookName, note.title});
        }
    }
    return 0;
}

int Install(CContext& context, const Args&) {
    char self[PATH_MAX];
    // The link /proc/self/exe leads to the running program's file, however it was started.
    // readlink adds no terminating zero, so the path is built from the length it returns.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return context.Error("cannot find this program's own path");
    }
    std::u16string path = Utf8ToUtf16(std::string_view(self, size_t(length)));
    std::u16string folder = path.substr(0, path.rfind(u'/'));
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyEx(HKEY_CURRENT_USER, kAppPathsKey, REG_OPTION_NON_VOLATILE, KEY_WRITE, &key);
    if (status == ERROR_SUCCESS) {
        std::vector<uint8_t> value = RegStringBytes(path);
        std::vector<uint8_t> folderValue = RegStringBytes(folder);
        // A null name writes the key's default value, where App Paths keeps the program's full
        // path, and Path holds its folder. The folder is written only after the first value
        // succeeded, and status carries whichever failure came first to the error line.
        status = RegSetValueEx(key, nullptr, REG_SZ, value.data(), uint32_t(value.size()));
        if (status == ERROR_SUCCESS) {
            status = RegSetValueEx(key, u"Path", REG_SZ, folderValue.data(),
                                   uint32_t(folderValue.size()));
        }
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        return context.Error("cannot write the App Paths entry: " +
                             Utf16ToUtf8(GetErrorText(uint32_t(status))));
    }
    CContext::Print({Utf16ToUtf8(path)});
    return 0;
}

// Copied into the table on the first call of Commands, so that call must come after this file's
// globals are initialised, not from the initialiser of a global elsewhere.
const std::vector<OptionSpec> kPasswordOptions = {{"--password-stdin", false}};

} // namespace

// An empty or relative XDG_CACHE_HOME is passed over in favour of .cache under HOME. With HOME set
// to /home/u and no XDG_CACHE_HOME, id 12 gives /home/u/.cache/pennloft/notes/12.
std::string NoteCacheFolder(uint32_t id) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string base = cache != nullptr && cache[0] == '/'
                           ? std::string(cache)
                           : std::string(home != nullptr ? home : "/tmp") + "/.cache";
    std::string folder = base;
    // Each turn makes the folder reached so far and then goes one level down, so the last level is
    // made after the loop. The results are not looked at, since mkdir also fails for a folder that
    // exists. The note's own folder is not made here.
    for (const char* level : {"/pennloft", "/notes"}) {
        mkdir(folder.c_str(), 0700);
        folder += level;
    }
    mkdir(folder.c_str(), 0700);
    return folder + "/" + std::to_string(id);
}

// Built once, on the first call, and returned by reference, so pointers to its entries stay valid.
// Handlers read positional[0] without testing for it, so a command whose handler does so needs a
// minimum of at least 1 argument. Options marked false take no value: handlers test them with Has,
// since their stored value is empty.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"user add",
         "user add NAME [--business-id N] [--password-stdin]",
         "Adds a user to the note store with a password, read from the first line of standard\n"
         "input with --password-stdin, else asked twice on the terminal without echo. Every\n"
         "new user gets the notebook \"Clippings\", which takes clips until another is chosen.\n"
         "--business-id makes the user a member of that business. Prints the user's name.",
         {{"--password-stdin", false}, {"--business-id", true}},
         1,
         1,
         UserAdd},
        {"user list",
         "user list",
         "Prints every user of the note store, one name per line.",
         {},
         0,
         0,
         UserList},
        {"login", "login NAME [--password-stdin]",
         "Signs the user in with the password (standard input with --password-stdin, else\n"
         "asked on the terminal without echo): records the user as the last one signed in\n"
         "(\"LastLogin\" of the product key) and keeps cached credentials in the data folder,\n"
         "with which the clip service signs in without asking.",
         kPasswordOptions, 1, 1, Login},
        {"notebook add",
         "notebook add NAME [--stack S] [--linked --owner O [--business-id N] "
         "[--restrictions N]] [--business] [--default]",
         "Adds a notebook: personal (the default, optionally in stack S), linked (another\n"
         "owner's notebook shared with the user; restrictions 0x2 forbid new notes, 0x2000 new\n"
         "tags) or business (of the user's business). --default makes it the notebook clips go\n"
         "to. Prints id, kind, name and stack.",
         {{"--stack", true},
          {"--linked", false},
          {"--owner", true},
          {"--business-id", true},
          {"--restrictions", true},
          {"--business", false},
          {"--default", false}},
         1,
         1,
         NotebookAdd},
        {"notebook list",
         "notebook list",
         "Prints the user's notebooks: id, kind (personal, business, linked), name, stack.",
         {},
         0,
         0,
         NotebookList},
        {"tag add",
         "tag add NAME [--parent NAME] [--hidden] [--notebook LINKED]",
         "Adds a tag, under the tag named by --parent, or among the tags of a linked notebook\n"
         "with --notebook. A --hidden tag is never offered in tag lists of the clip service.\n"
         "Prints id and name.",
         {{"--parent", true}, {"--hidden", false}, {"--notebook", true}},
         1,
         1,
         TagAdd},
        {"tag list",
         "tag list [--notebook LINKED]",
         "Prints the user's tags (or a linked notebook's): id, name, parent, \"hidden\".",
         {{"--notebook", true}},
         0,
         0,
         TagList},
        {"note list",
         "note list [--notebook NAME]",
         "Prints the user's notes: id, notebook, title, number of resources.",
         {{"--notebook", true}},
         0,
         0,
         NoteList},
        {"note show",
         "note show ID [--html DIR]",
         "Prints the note's markup, after a line \"Source: URL\" when the note has the address\n"
         "it was clipped from. With --html, writes DIR/index.html rendered from it with\n"
         "every resource beside it as a file (pictures shown in place, other files linked),\n"
         "and prints the page's path.",
         {{"--html", true}},
         1,
         1,
         NoteShow},
        {"note open",
         "note open ID",
         "Renders the note as with \"note show --html\" into the cache folder\n"
         "($XDG_CACHE_HOME/pennloft/notes/ID) and opens the page with xdg-open.",
         {},
         1,
         1,
         NoteOpen},
        {"note delete", "note delete ID", "Deletes the note.", {}, 1, 1, NoteDelete},
        {"import",
         "import FILE [--notebook NAME]",
         "Imports the notes of an export document into the notebook (the clipping notebook by\n"
         "default), all or none. Prints id, notebook and title of each new note.",
         {{"--notebook", true}},
         1,
         1,
         Import},
        {"serve",
         "serve",
         "Runs the application's listener window (\"PLListenerWindow\") in the foreground until\n"
         "SIGINT or SIGTERM: it answers the clip service's readiness check, prints the notes\n"
         "it is asked to show (id, notebook, title) and opens them when a display is present,\n"
         "and prints the changes it is told about.",
         {},
         0,
         0,
         RunServe},
        {"install",
         "install",
         "Writes the App Paths entry through which the clip service finds this program\n"
         "(HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pennloft) and prints\n"
         "the program's path. The service starts it as \"pennloft serve\" when it finds no\n"
         "listener window.",
         {},
         0,
         0,
         Install},
    };
    return commands;
}

} // namespace pennloft
