// The request protocol: the table of requests and their handlers.
#include "service/RequestDispatcher.h"

#include "app/AppLog.h"
#include "base/Buffer.h"
#include "base/Utf8.h"
#include "bridge/AppSession.h"
#include "markup/ExportSanitizer.h"
#include "service/ExecutableVersion.h"
#include "service/IRequestProcessorCallback.h"
#include "service/RequestProtocol.h"
#include "xml/XMLCodes.h"
#include "xml/XMLDocument.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <unistd.h>

using namespace request;

namespace {

// Answers an XML request in the buffer it came in. Process parses the buffer, looks up the handler
// by the request attribute and, where the handler needs the application, enters the COM apartment
// and signs in first. Handlers put their results into the request's own tree, whose root Dispatch
// has renamed, so the request's attributes return with the answer. Failures are written as a
// separate error document instead. The context only refers to objects of the running Process call
// and must not outlive it.
struct CRequestContext {
    CXMLDocument& document;
    CXMLElement& root;
    CBuffer& buffer;
    CAppSession& session;
    IRequestProcessorCallback* callback;
};

// Builds a new document, so results already added to the request's tree do not reach the client.
// Handlers must return right after it, or a later WriteResponse would replace the error.
void Error(CRequestContext& context, uint32_t code, std::u16string_view details,
           const std::vector<std::u16string>* problems = nullptr) {
    WriteErrorResponse(context.buffer, code, details, problems);
}

void WriteResponse(CRequestContext& context) {
    context.buffer.Clear();
    context.document.SaveUTF8(context.buffer, XML_WRITE_PRETTY);
}

std::u16string Attribute(const CXMLElement& element, std::u16string_view name,
                         std::u16string_view fallback = {}) {
    std::u16string value;
    return element.GetAttribute(name, value) ? value : std::u16string(fallback);
}

// A decimal number the way the C run time's integer reading takes it: leading white space and
// one sign, then digits up to the first other character; no digits give 0. Values beyond the
// 32-bit range stop at its ends.
int32_t ReadDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // The cap is one above INT32_MAX so that -2147483648 can still be reached: "-9999999999"
        // stops at 2147483648 and is negated to INT32_MIN, while the same digits without the sign
        // are clamped to 2147483647. Capping at each digit also keeps long input from overflowing
        // the 64-bit value.
        if (value > int64_t(INT32_MAX) + 1) {
            value = int64_t(INT32_MAX) + 1;
        }
    }
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::u16string Decimal(uint64_t value) {
    // The largest 64-bit value has 20 digits, so 24 characters hold it with its terminator.
    char text[24];
    std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The name of the element that marks where a flat tag list goes into the written response:
// random per process, so no request can hold it.
const std::u16string& SpliceMarkName() {
    // Made once and then kept, because WriteSplicedResponse needs the same name when it adds the
    // mark and when it searches for it.
    static const std::u16string name = [] {
        std::random_device random;
        char text[40];
        std::snprintf(text, sizeof(text), "pl-splice-%08x%08x", random(), random());
        return std::u16string(text, text + std::char_traits<char>::length(text));
    }();
    return name;
}

// Writes the response with the session's rendered tag elements in place of the mark, which
// gives the text the tree would give without building ten thousand elements per request.
bool WriteSplicedResponse(CRequestContext& context, const std::vector<const std::string*>& lines) {
    CXMLElement* markElement = context.root.AddElement(SpliceMarkName());
    if (markElement == nullptr) {
        return false;
    }
    CBuffer written;
    bool saved = context.document.SaveUTF8(written, XML_WRITE_PRETTY);
    // The mark leaves the tree before any result is checked. When this method returns false,
    // GetTags writes the same tree itself, and a mark left in it would show up in the response.
    context.root.RemoveChild(markElement);
    if (!saved) {
        return false;
    }
    // The mark's whole line, with its indent and line end, as the pretty writer puts out a child
    // of the root. A change in the writer's layout makes the search fail, and GetTags falls back
    // to the tree.
    std::string mark = "\t<" + Utf16ToUtf8(SpliceMarkName()) + "/>\r\n";
    std::string_view text(reinterpret_cast<const char*>(written.GetData()), written.GetLength());
    size_t at = text.rfind(mark);
    if (at == std::string_view::npos) {
        return false;
    }
    // The mark's line goes, and each tag line brings a tab, a carriage return and a line feed: two
    // lines of 20 bytes add 46.
    size_t size = text.size() - mark.size();
    for (const std::string* line : lines) {
        size += line->size() + 3;
    }
    context.buffer.Clear();
    // Room for the whole text is taken before the first append, while the method can still give up
    // and leave the response to the tree.
    if (!context.buffer.Reserve(uint32_t(size))) {
        return false;
    }
    context.buffer.Append(text.data(), uint32_t(at));
    for (const std::string* line : lines) {
        context.buffer.Append("\t", 1);
        context.buffer.Append(line->data(), uint32_t(line->size()));
        context.buffer.Append("\r\n", 2);
    }
    size_t rest = at + mark.size();
    context.buffer.Append(text.data() + rest, uint32_t(text.size() - rest));
    return true;
}

void GetTags(CRequestContext& context) {
    bool hierarchy = Attribute(context.root, u"hierarchy") == u"1";
    std::u16string mask = Attribute(context.root, u"mask", u"*");
    // A missing attribute reads as 0. A negative number wraps in the conversion, so "-1" becomes
    // 4294967295.
    uint32_t max = uint32_t(ReadDecimal(Attribute(context.root, u"max")));
    uint32_t offset = uint32_t(ReadDecimal(Attribute(context.root, u"offset")));
    // A flat list is tried as ready-made lines first; a hierarchy goes straight to the tree.
    if (!hierarchy) {
        std::vector<const std::string*> lines;
        if (!context.session.GetTagLines(mask, max, offset, lines)) {
            return Error(context, kGetTagsFailure, kTagsFailed);
        }
        if (!lines.empty() && WriteSplicedResponse(context, lines)) {
            return;
        }
        // No tags (an element without children is written closed), or no room: the tree.
    }
    if (!context.session.WriteTags(context.root, hierarchy, mask, max, offset)) {
        return Error(context, kGetTagsFailure, kTagsFailed);
    }
    WriteResponse(context);
}

void GetNotebooks(CRequestContext& context) {
    std::u16string name;
    // Holds when the request has no type. A type that is given must match a name in the table
    // exactly, or the request is refused.
    uint32_t type = kNotebooksPersonal;
    if (context.root.GetAttribute(u"type", name)) {
        auto it = std::find_if(std::begin(kNotebookTypes), std::end(kNotebookTypes),
                               [&](const NotebookTypeDef& def) { return def.name == name; });
        if (it == std::end(kNotebookTypes)) {
            return Error(context, kGetNotebooksFailure, kBadNotebookType);
        }
        type = it->type;
    }
    if (!context.session.WriteNotebooks(context.root, type)) {
        return Error(context, kGetNotebooksFailure, kNotebooksFailed);
    }
    WriteResponse(context);
}

void GetLinkedNotebookTags(CRequestContext& context) {
    std::u16string uid;
    if (!context.root.GetAttribute(u"uid", uid)) {
        return Error(context, kMissingAttribute, kUidMissing);
    }
    // Text without leading digits is not refused here: "abc" looks for notebook 0, and "12abc" for
    // notebook 12.
    if (!context.session.WriteLinkedNotebookTags(context.root, uint32_t(ReadDecimal(uid)))) {
        return Error(context, kGetTagsFailure, kLinkedTagsFailed);
    }
    WriteResponse(context);
}

// Picks the import target by notebook_uid, then notebook_name, then the clipping notebook. The
// first attribute present decides, so a uid that is not found is an error even when a name is
// given too. A null result means the error response is already in the buffer and the caller just
// returns.
CComPtr<IPennloftNotebook> ChooseNotebook(CRequestContext& context) {
    std::u16string value;
    if (context.root.GetAttribute(u"notebook_uid", value)) {
        CComPtr<IPennloftNotebook> notebook =
            context.session.FindNotebookById(uint32_t(ReadDecimal(value)));
        if (!notebook) {
            Error(context, kInvalidImportTarget, kNoNotebookWithUid);
        }
        return notebook;
    }
    if (context.root.GetAttribute(u"notebook_name", value)) {
        uint32_t type = kNotebooksPersonal;
        std::u16string typeName;
        if (context.root.GetAttribute(u"notebook_type", typeName)) {
            if (typeName == u"business") {
                type = kNotebooksBusiness;
            } else if (typeName != u"personal") {
                // Refused before FindOrCreateNotebook, so a mistyped type cannot create a personal
                // notebook.
                Error(context, kInvalidImportTarget, kBadImportNotebookType);
                return nullptr;
            }
        }
        CComPtr<IPennloftNotebook> notebook = context.session.FindOrCreateNotebook(value, type);
        if (!notebook) {
            Error(context, kInvalidImportTarget, kNotebookNotCreated);
        }
        return notebook;
    }
    CComPtr<IPennloftNotebook> notebook = context.session.GetClippingNotebook();
    if (!notebook) {
        Error(context, kInvalidImportTarget, kNoClippingNotebook);
    }
    return notebook;
}

void AddNote(CRequestContext& context) {
    CComPtr<IPennloftNotebook> notebook = ChooseNotebook(context);
    if (!notebook) {
        return;
    }
    CXMLElement* exportElement = context.root.FindChild(kExport);
    if (exportElement == nullptr) {
        return Error(context, kMissingTag, kExportMissing);
    }
    // Must come before the export is written out, because the import reads that text and not the
    // tree.
    SanitizeExport(*exportElement);
    // The export leaves the request for a document of its own: the response drops the
    // request's children anyway.
    CXMLDocument exportDocument(
        static_cast<CXMLElement*>(context.root.DetachChild(exportElement)));
    CBuffer plex;
    // Written without XML_WRITE_PRETTY, so no indentation or line breaks are added inside the
    // note.
    if (!exportDocument.SaveUTF8(plex, 0)) {
        return Error(context, kNoteImportFailure, kImportFailed);
    }
    CImportReport report;
    if (!context.session.ImportPLEX(
            notebook.Get(),
            std::string_view(reinterpret_cast<const char*>(plex.GetData()), plex.GetLength()),
            report)) {
        // The session's problems go along and become child elements of the error.
        return Error(context, kNoteImportFailure, kImportFailed, &context.session.GetProblems());
    }
    // An import that reports no note or no database is still answered as a success, but nothing is
    // announced.
    if (!report.noteIds.empty() && !report.databaseId.empty() && context.callback) {
        context.callback->NotesAdded(report);
    }
    // The request's remaining children and its prolog are dropped, so the answer is just the root
    // with its attributes.
    context.root.ClearChildren();
    context.document.GetProlog().ClearChildren();
    WriteResponse(context);
}

void GetProcessId(CRequestContext& context) {
    context.root.SetAttribute(u"process_id", Decimal(uint32_t(getpid())));
    WriteResponse(context);
}

void GetVersion(CRequestContext& context) {
    uint16_t parts[4];
    if (!GetExecutableVersion(parts)) {
        return; // the request goes back as it came
    }
    // The longest version, four times 65535 with three dots, takes 23 characters and a terminator.
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    context.root.SetAttribute(u"version",
                              std::u16string(text, text + std::char_traits<char>::length(text)));
    WriteResponse(context);
}

struct RequestDef {
    std::u16string_view name;
    // When true, Process runs the handler only with the apartment entered and the session
    // attached.
    bool needsApp;
    void (*handler)(CRequestContext&);
};

// Looked up in this order; the first two need the main application, so they come after the
// sign-in.
constexpr RequestDef kRequests[] = {
    {u"get_tags", true, GetTags},
    {u"get_notebooks", true, GetNotebooks},
    {u"get_linked_notebook_tags", true, GetLinkedNotebookTags},
    {u"add_note", true, AddNote},
    {u"get_process_id", false, GetProcessId},
    {u"get_version", false, GetVersion},
};

// Names must match exactly. Null for an unknown name is passed on to Dispatch, which turns it into
// the error.
const RequestDef* FindRequest(std::u16string_view name) {
    for (const RequestDef& def : kRequests) {
        if (def.name == name) {
            return &def;
        }
    }
    return nullptr;
}

void Dispatch(CRequestContext& context, const RequestDef* def) {
    // Renames only the tree; the buffer changes when a handler writes its response.
    context.root.SetName(kResponseRoot);
    if (def == nullptr) {
        return Error(context, kInternalError, kUnknownRequest);
    }
    def->handler(context);
}

} // namespace

void WriteErrorResponse(CBuffer& buffer, uint32_t code, std::u16string_view details,
                        const std::vector<std::u16string>* problems) {
    CXMLDocument document;
    CXMLElement* root = document.Create(kErrorRoot);
    // Cleared before the root is checked, so a failure here leaves an empty buffer and not the old
    // request.
    buffer.Clear();
    if (root == nullptr) {
        return;
    }
    root->AddAttribute(u"code", ErrorCodeName(code));
    if (!details.empty()) {
        root->AddAttribute(u"details", details);
    }
    uint32_t flags = 0;
    // Problems are listed for a failed import only. That error is written over several lines; the
    // others keep the plain form.
    if (code == kNoteImportFailure && problems && !problems->empty()) {
        for (const std::u16string& problem : *problems) {
            if (CXMLElement* element = root->AddElement(kProblem)) {
                element->AddContent(problem);
            }
        }
        flags = XML_WRITE_PRETTY;
    }
    document.SaveUTF8(buffer, flags);
}

// The buffer is both input and output: the request is parsed into the document first, and the
// answer then replaces it.
void CRequestDispatcher::Process(CBuffer& buffer) {
    CXMLDocument document;
    if (!document.LoadUTF8(buffer) || document.GetRoot() == nullptr) {
        return WriteErrorResponse(buffer, kXMLLoadFailure, {});
    }
    CXMLElement& root = *document.GetRoot();
    if (!root.IsNamed(kRequestRoot)) {
        return WriteErrorResponse(buffer, kMissingTag, kRootMissing);
    }
    std::u16string name;
    if (!root.GetAttribute(u"request", name)) {
        return WriteErrorResponse(buffer, kMissingAttribute, kRequestMissing);
    }
    CRequestContext context{document, root, buffer, *m_session, m_callback};
    const RequestDef* def = FindRequest(name);
    // These requests are answered even where COM or the sign-in would fail. An unknown name takes
    // the longer way, so it is reported as unknown only once the session is attached, and as a
    // login failure otherwise.
    if (def && !def->needsApp) {
        return Dispatch(context, def);
    }
    HRESULT hr = EnterApartment();
    // S_FALSE means that COM was already initialized in this thread. It counts as success and,
    // like S_OK, has to be balanced by LeaveApartment, whereas a failed call must not be, hence
    // the early return.
    bool comInitialized = hr == S_OK || hr == S_FALSE;
    if (!comInitialized) {
        return WriteErrorResponse(buffer, kCOMError, kComInitFailed);
    }
    // A session that is still signed in is used again, so a new application object is asked for
    // only when needed.
    if (!m_session->IsSignedIn()) {
        IPennloftApplication* app = m_callback ? m_callback->GetApplication() : nullptr;
        m_session->Attach(app);
    }
    // Covers a missing callback and a failed sign-in alike, since both hand a null application to
    // Attach.
    if (!m_session->IsAttached()) {
        WriteErrorResponse(buffer, kLoginFailure, kLoginFailed);
    } else {
        Dispatch(context, def);
    }
    LeaveApartment();
}
