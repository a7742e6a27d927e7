// The extension's messages and their answers. Messages are JSON objects with a "type"; a clip is
// {"type":"clip","id":N,"title":T,"url":U,"html":H,"tag":N,"resources":[{"url","mime","data",
// "width","height"}],"notebook":UID,"tags":[...],"images":[URL,...]}. Its images may also come
// before it, each as {"type":"resource","id":N,"url","mime","data","width","height"} with the
// clip's id, so that they are decoded while the rest is on its way; they go first into the clip,
// all of them in the order they came, or, when the clip has "images", those whose address it
// names, in its order (the extension sends the images it expects while the page is still being
// read, and the page as read decides). A message too
// large for one frame travels as {"type":"part","id":N,"index":I,"count":C,"data":TEXT} whose
// data joined in order are the message's JSON. Answers are {"id":N,"ok":true,...} or
// {"id":N,"ok":false,"error":CODE,"message":TEXT}.
//
// Messages are parsed with simdjson (the large texts in them are read once, at memory speed);
// answers, small, are written with nlohmann's JSON.
#include "HostSession.h"

#include "HostLog.h"
#include "NativeFraming.h"

#include "base/Base64.h"
#include "base/Buffer.h"
#include "base/Utf8.h"
#include "clip/ClipMessageBuilder.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCEConverter.h"
#include "clip/PLCENoteConversionResult.h"
#include "clip/PlclipperOptions.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <array>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <vector>

namespace host {

namespace {

using json = nlohmann::json;
namespace dom = simdjson::dom;

static_assert(kFramePadding >= simdjson::SIMDJSON_PADDING, "frames are parsed where they lie");

constexpr char kApplication[] = "plclipper-host";
constexpr uint32_t kMaxParts = 4096;
constexpr size_t kMaxTags = 100;

// What went wrong with a message, as the extension shows it.
struct Failure {
    std::string code;
    std::string message;
};

json Ok(const json& id) {
    return json{{"id", id}, {"ok", true}};
}

json Error(const json& id, const Failure& failure) {
    return json{{"id", id}, {"ok", false}, {"error", failure.code}, {"message", failure.message}};
}

std::string Text(const json& answer) {
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A string field of the message (a view into the parser, valid until the next message is
// parsed); a field of another type is a failure.
std::optional<Failure> GetString(dom::object object, const char* name, std::string_view& out,
                                 bool required) {
    dom::element value;
    if (object[name].get(value) != simdjson::SUCCESS) {
        if (required) {
            return Failure{"bad-request", std::string("missing field \"") + name + "\""};
        }
        return std::nullopt;
    }
    if (value.get_string().get(out) != simdjson::SUCCESS) {
        return Failure{"bad-request", std::string("field \"") + name + "\" must be a string"};
    }
    return std::nullopt;
}

std::optional<Failure> GetString(dom::object object, const char* name, std::string& out,
                                 bool required) {
    std::string_view text;
    auto failure = GetString(object, name, text, required);
    if (!failure) {
        out = text;
    }
    return failure;
}

std::optional<Failure> GetUnsigned(dom::object object, const char* name, uint32_t& out) {
    dom::element value;
    if (object[name].get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    uint64_t number = 0;
    if (value.get_uint64().get(number) != simdjson::SUCCESS || number > UINT32_MAX) {
        return Failure{"bad-request", std::string("field \"") + name +
                                          "\" must be an integer from 0 to 4294967295"};
    }
    out = uint32_t(number);
    return std::nullopt;
}

bool IsDecimal(std::string_view text) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
    }
    return std::stoull(std::string(text)) <= UINT32_MAX;
}

std::string Escape(std::string_view text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// A clip as the extension sent it, checked.
struct Clip {
    SClipNote note;
    uint32_t tag = 0;
    std::string notebook;
    std::vector<std::string> tags;
};

// An image of the page; its data is decoded here, once.
std::optional<Failure> ReadResource(dom::object object, SClipResource& resource) {
    std::string_view data;
    for (auto failure :
         {GetString(object, "url", resource.pageUrl, true),
          GetString(object, "mime", resource.mime, true), GetString(object, "data", data, true),
          GetUnsigned(object, "width", resource.width),
          GetUnsigned(object, "height", resource.height)}) {
        if (failure) {
            return failure;
        }
    }
    CBuffer bytes;
    if (data.empty() || Base64Decode(data, bytes) == 0) {
        return Failure{"bad-request", "field \"data\" is not base64"};
    }
    resource.bytes.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength());
    return std::nullopt;
}

// Of the images that came before the clip, those whose addresses its "images" names, in that
// order; all of them when it has none. An address without an image is one the extension could
// not fetch.
std::optional<Failure> KeepNamedImages(dom::object message, std::vector<SClipResource>& resources) {
    dom::element images;
    if (message["images"].get(images) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    const Failure notAList{"bad-request", "field \"images\" must be a list of at most " +
                                              std::to_string(kMaxClipResources) + " addresses"};
    dom::array list;
    if (images.get_array().get(list) != simdjson::SUCCESS || list.size() > kMaxClipResources) {
        return notAList;
    }
    std::unordered_map<std::string_view, size_t> byUrl; // the first image of each address
    for (size_t i = 0; i < resources.size(); ++i) {
        byUrl.emplace(resources[i].pageUrl, i);
    }
    std::vector<SClipResource> kept;
    for (dom::element item : list) {
        std::string_view url;
        if (item.get_string().get(url) != simdjson::SUCCESS) {
            return notAList;
        }
        if (const auto found = byUrl.find(url); found != byUrl.end()) {
            const size_t index = found->second;
            byUrl.erase(found);
            kept.push_back(std::move(resources[index]));
        }
    }
    if (kept.size() < resources.size()) {
        HostLog(std::to_string(resources.size() - kept.size()) +
                " images sent before the clip are not in it");
    }
    resources = std::move(kept);
    return std::nullopt;
}

// The clip's fields; the images that came before it stay first.
std::optional<Failure> ReadClip(dom::object message, Clip& clip) {
    if (auto failure = GetString(message, "title", clip.note.title, false)) {
        return failure;
    }
    if (auto failure = GetString(message, "url", clip.note.sourceUrl, true)) {
        return failure;
    }
    if (auto failure = GetString(message, "html", clip.note.html, true)) {
        return failure;
    }
    if (auto failure = GetUnsigned(message, "tag", clip.tag)) {
        return failure;
    }
    if (auto failure = GetString(message, "notebook", clip.notebook, false)) {
        return failure;
    }
    if (!clip.notebook.empty() && !IsDecimal(clip.notebook)) {
        return Failure{"bad-request", "field \"notebook\" must be a notebook id"};
    }
    if (dom::element tags; message["tags"].get(tags) == simdjson::SUCCESS) {
        dom::array list;
        if (tags.get_array().get(list) != simdjson::SUCCESS || list.size() > kMaxTags) {
            return Failure{"bad-request", "field \"tags\" must be a list of at most " +
                                              std::to_string(kMaxTags) + " texts"};
        }
        for (dom::element tag : list) {
            std::string_view text;
            if (tag.get_string().get(text) != simdjson::SUCCESS) {
                return Failure{"bad-request", "field \"tags\" must be a list of texts"};
            }
            if (!text.empty()) {
                clip.tags.emplace_back(text);
            }
        }
    }
    if (auto failure = KeepNamedImages(message, clip.note.resources)) {
        return failure;
    }
    clip.note.sourceApplication = kApplication;
    dom::element resources;
    if (message["resources"].get(resources) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    dom::array list;
    if (resources.get_array().get(list) != simdjson::SUCCESS) {
        return Failure{"bad-request", "field \"resources\" must be a list"};
    }
    if (clip.note.resources.size() + list.size() > kMaxClipResources) {
        return Failure{"too-large",
                       "the clip has more than " + std::to_string(kMaxClipResources) + " images"};
    }
    size_t index = 0;
    for (dom::element item : list) {
        const std::string which = "resource " + std::to_string(++index) + ": ";
        dom::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS) {
            return Failure{"bad-request", which + "must be an object"};
        }
        SClipResource resource;
        if (auto failure = ReadResource(object, resource)) {
            failure->message = which + failure->message;
            return failure;
        }
        clip.note.resources.push_back(std::move(resource));
    }
    return std::nullopt;
}

std::string_view Describe(SendStatus status) {
    switch (status) {
    case SendStatus::NotRunning:
        return "not-running";
    case SendStatus::Refused:
        return "refused";
    default:
        return "service-error";
    }
}

Failure ServiceFailure(SendStatus status) {
    switch (status) {
    case SendStatus::NotRunning:
        return {"not-running", "The Pennloft Clipper service is not running. Start it with "
                               "\"plclipper &\" (or scripts/run in the project), then clip again."};
    case SendStatus::Refused:
        return {"refused", "The service could not take the clip; its log says why."};
    default:
        return {"service-error", "The service did not answer in time."};
    }
}

// An error document of the request protocol, as a failure; nothing for another document.
std::optional<Failure> ResponseFailure(const CXMLDocument& document) {
    const CXMLElement* root = document.GetRoot();
    if (root == nullptr) {
        return Failure{"service-error", "The service sent an answer that could not be read."};
    }
    if (root->GetName() != u"error") {
        return std::nullopt;
    }
    std::u16string code, details;
    root->GetAttribute(u"code", code);
    root->GetAttribute(u"details", details);
    std::string message = Utf16ToUtf8(code);
    if (!details.empty()) {
        message += ": " + Utf16ToUtf8(details);
    }
    for (uint32_t i = 0; const CXMLElement* problem = root->FindChild(u"problem", i); ++i) {
        std::u16string text;
        problem->GetText(text);
        message += "; " + Utf16ToUtf8(text);
    }
    return Failure{"refused", message};
}

// Sends a request and loads its response; a failure when either does not work out.
std::optional<Failure> Request(IServiceLink& link, const std::string& request,
                               CXMLDocument& document) {
    std::string response;
    const SendStatus status = link.Request(request, response);
    if (status != SendStatus::Queued) {
        HostLog("request failed: " + std::string(Describe(status)));
        return ServiceFailure(status);
    }
    if (!document.LoadUTF8(response)) {
        HostLog("the service's response is not XML");
        return Failure{"service-error", "The service sent an answer that could not be read."};
    }
    return ResponseFailure(document);
}

// Adds the clip straight into a notebook with its tags: the note is converted here as the
// service would convert it and handed over as a ready-made note.
json AddNow(IServiceLink& link, const json& id, const Clip& clip, const std::string& message) {
    CClipperMessage clipMessage(0, message.data(), uint32_t(message.size()), 1);
    CPLCEConverter converter;
    CPLCEConversionResult result;
    CPlclipperOptions options;
    if (!converter.Convert(&clipMessage, result, options) || result.GetNoteCount() == 0 ||
        result.GetNoteResult(0)->GetStatus() != CPLCENoteConversionResult::kStatusConverted) {
        HostLog("the clip could not be converted");
        return Error(id, {"conversion-failed", "The page could not be converted into a note."});
    }
    std::vector<std::u16string> tags;
    for (const std::string& tag : clip.tags) {
        tags.push_back(Utf8ToUtf16(tag));
    }
    result.GetNoteResult(0)->CleanAttributes();
    CBuffer plex;
    if (!result.GetNoteResult(0)->AddTags(tags) || !result.GetPLEX(plex)) {
        HostLog("the converted note could not be written");
        return Error(id, {"conversion-failed", "The page could not be converted into a note."});
    }
    const std::string_view text(reinterpret_cast<const char*>(plex.GetData()), plex.GetLength());
    const size_t root = text.find("<pl-export");
    if (root == std::string_view::npos) {
        return Error(id, {"conversion-failed", "The page could not be converted into a note."});
    }
    std::string request = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plclipper_request request=\"add_note\"";
    if (!clip.notebook.empty()) {
        request += " notebook_uid=\"" + Escape(clip.notebook) + "\"";
    }
    request += ">";
    request.append(text.substr(root));
    request += "</plclipper_request>";
    CXMLDocument document;
    if (auto failure = Request(link, request, document)) {
        return Error(id, *failure);
    }
    json answer = Ok(id);
    answer["status"] = "added";
    return answer;
}

// What a message's handler works with: the service, and the images of the clip to come.
struct Context {
    IServiceLink& link;
    CHostSession::Resources& resources;
};

// Drops the images kept for an earlier clip when a message of another one comes.
void DropOtherClip(CHostSession::Resources& resources, const json& id) {
    if (resources.active && (!id.is_number_integer() || id.get<int64_t>() != resources.id)) {
        if (!resources.refused) {
            HostLog("the images of clip " + std::to_string(resources.id) +
                    " were dropped: its clip never came");
        }
        resources = {};
    }
}

std::optional<json> HandleClip(Context& context, const json& id, dom::object message) {
    const auto started = std::chrono::steady_clock::now();
    DropOtherClip(context.resources, id);
    if (context.resources.refused) {
        // One of its images was refused and answered for the whole clip.
        context.resources = {};
        return std::nullopt;
    }
    Clip clip;
    clip.note.resources = std::move(context.resources.list);
    context.resources = {};
    if (auto failure = ReadClip(message, clip)) {
        HostLog("clip refused: " + failure->message);
        return Error(id, *failure);
    }
    const bool addNow = clip.tag != 0 && (!clip.notebook.empty() || !clip.tags.empty());
    CClipMessageBuilder builder;
    builder.SetApplication(kApplication, "1.0");
    if (clip.tag == 0) {
        builder.SetOptions({true, true, false});
    }
    builder.AddNote(std::move(clip.note));
    const SClipBuildResult built = builder.Build();
    if (!built.ok) {
        HostLog("clip refused: " + built.error);
        return Error(id, {"bad-request", built.error});
    }
    if (addNow) {
        return AddNow(context.link, id, clip, built.text);
    }
    const SendStatus status = context.link.SendClip(built.text, clip.tag);
    if (status != SendStatus::Queued) {
        HostLog("clip not taken: " + std::string(Describe(status)));
        return Error(id, ServiceFailure(status));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    HostLog("clip of " + std::to_string(built.text.size()) + " bytes queued in " +
            std::to_string(ms) + " ms");
    json answer = Ok(id);
    answer["status"] = "queued";
    return answer;
}

// An image of the clip with the same id, kept until the clip comes. A refused image answers
// for the whole clip: the clip's other messages are dropped without an answer.
std::optional<json> HandleResource(Context& context, const json& id, dom::object message,
                                   size_t textSize) {
    if (!id.is_number_integer()) {
        return Error(id, {"bad-request", "a resource needs an \"id\""});
    }
    CHostSession::Resources& resources = context.resources;
    DropOtherClip(resources, id);
    if (resources.refused) {
        return std::nullopt;
    }
    resources.active = true;
    resources.id = id.get<int64_t>();
    std::optional<Failure> failure;
    if (resources.list.size() >= kMaxClipResources) {
        failure = Failure{"too-large", "the clip has more than " +
                                           std::to_string(kMaxClipResources) + " images"};
    } else if (resources.size + textSize > kMaxClipTotal) {
        failure = Failure{"too-large",
                          "the clip is larger than " + std::to_string(kMaxClipTotal >> 20) + " MB"};
    }
    SClipResource resource;
    if (!failure && (failure = ReadResource(message, resource))) {
        failure->message =
            "resource " + std::to_string(resources.list.size() + 1) + ": " + failure->message;
    }
    if (failure) {
        HostLog("clip refused: " + failure->message);
        resources.list = {};
        resources.refused = true;
        return Error(id, *failure);
    }
    resources.size += textSize;
    resources.list.push_back(std::move(resource));
    return std::nullopt;
}

// Appends every tag element under parent (and under those, for a tree) to out.
void CollectTags(const CXMLElement& parent, json& out) {
    for (uint32_t i = 0; const CXMLElement* tag = parent.FindChild(u"tag", i); ++i) {
        std::u16string name, uid;
        tag->GetAttribute(u"name", name);
        tag->GetAttribute(u"uid", uid);
        out.push_back(json{{"name", Utf16ToUtf8(name)}, {"uid", Utf16ToUtf8(uid)}});
        CollectTags(*tag, out);
    }
}

std::optional<json> HandleTags(Context& context, const json& id, dom::object, size_t) {
    CXMLDocument document;
    if (auto failure =
            Request(context.link, "<plclipper_request request=\"get_tags\"/>", document)) {
        return Error(id, *failure);
    }
    json answer = Ok(id);
    answer["tags"] = json::array();
    CollectTags(*document.GetRoot(), answer["tags"]);
    return answer;
}

std::optional<json> HandleNotebooks(Context& context, const json& id, dom::object, size_t) {
    CXMLDocument document;
    if (auto failure =
            Request(context.link,
                    "<plclipper_request request=\"get_notebooks\" type=\"personal\"/>", document)) {
        return Error(id, *failure);
    }
    json answer = Ok(id);
    json& notebooks = answer["notebooks"] = json::array();
    for (uint32_t i = 0;
         const CXMLElement* notebook = document.GetRoot()->FindChild(u"notebook", i); ++i) {
        std::u16string name, uid, stack;
        notebook->GetAttribute(u"name", name);
        notebook->GetAttribute(u"uid", uid);
        notebook->GetAttribute(u"stack", stack);
        notebooks.push_back(json{
            {"name", Utf16ToUtf8(name)}, {"uid", Utf16ToUtf8(uid)}, {"stack", Utf16ToUtf8(stack)}});
    }
    return answer;
}

std::optional<json> HandleClipMessage(Context& context, const json& id, dom::object message,
                                      size_t) {
    return HandleClip(context, id, message);
}

// Handlers get the message and the length of its JSON text; no answer (nullopt) when the
// message waits for others.
using Handler = std::optional<json> (*)(Context&, const json& id, dom::object message,
                                        size_t textSize);
struct Route {
    std::string_view type;
    Handler handler;
    bool joinable; // may come in parts
};
constexpr std::array<Route, 4> kRoutes = {{
    {"clip", HandleClipMessage, true},
    {"resource", HandleResource, true},
    {"tags", HandleTags, false},
    {"notebooks", HandleNotebooks, false},
}};

const Route* FindRoute(std::string_view type) {
    for (const Route& route : kRoutes) {
        if (route.type == type) {
            return &route;
        }
    }
    return nullptr;
}

// An answer that fits the browser's limit: a list too long for it is cut, and said so.
std::string Fit(json answer) {
    std::string text = Text(answer);
    for (const char* list : {"tags", "notebooks"}) {
        if (text.size() <= kMaxOutgoing || !answer.contains(list)) {
            continue;
        }
        json& items = answer[list];
        while (text.size() > kMaxOutgoing && !items.empty()) {
            const size_t keep = items.size() * kMaxOutgoing / text.size() * 9 / 10;
            items.erase(items.begin() + std::ptrdiff_t(keep), items.end());
            answer["truncated"] = true;
            text = Text(answer);
        }
    }
    return text;
}

} // namespace

std::string CHostSession::FrameError(std::string_view why) {
    return Text(Error(nullptr, {"bad-frame", std::string(why)}));
}

CHostSession::CHostSession(IServiceLink& link)
    : m_link(link), m_parser(std::make_unique<dom::parser>()) {}

CHostSession::~CHostSession() = default;

std::string CHostSession::Handle(const std::string& text) {
    // The parser reads a little past the text: a frame leaves room for that, any other text is
    // copied. simdjson checks the UTF-8 of the whole text.
    dom::element root;
    dom::object message;
    if (m_parser->parse(text).get(root) != simdjson::SUCCESS ||
        root.get_object().get(message) != simdjson::SUCCESS) {
        HostLog("message refused: not a JSON object in UTF-8");
        m_parts = {};
        return Text(Error(nullptr, {"bad-request", "the message is not a JSON object in UTF-8"}));
    }
    json id = nullptr;
    if (dom::element value; message["id"].get(value) == simdjson::SUCCESS) {
        int64_t number = 0;
        if (value.get_int64().get(number) != simdjson::SUCCESS) {
            return Text(Error(nullptr, {"bad-request", "field \"id\" must be an integer"}));
        }
        id = number;
    }
    std::string_view type;
    if (auto failure = GetString(message, "type", type, true)) {
        HostLog("message refused: " + failure->message);
        return Text(Error(id, *failure));
    }
    Context context{m_link, m_resources};

    if (type == "part") {
        uint32_t index = 0, count = 0;
        std::string_view data;
        std::optional<Failure> failure;
        if (id.is_null()) {
            failure = Failure{"bad-request", "a part needs an \"id\""};
        }
        for (auto next :
             {GetUnsigned(message, "index", index), GetUnsigned(message, "count", count),
              GetString(message, "data", data, true)}) {
            if (!failure && next) {
                failure = next;
            }
        }
        if (!failure && (count == 0 || count > kMaxParts || index >= count)) {
            failure = Failure{"bad-request", "part index or count out of range"};
        }
        const bool first = index == 0;
        if (!failure && !first &&
            (!m_parts.active || m_parts.id != id.get<int64_t>() || m_parts.next != index ||
             m_parts.count != count)) {
            failure = Failure{"bad-request", "part " + std::to_string(index) + " out of order"};
        }
        // The clip's images that came before count toward its size.
        const uint64_t before =
            (first ? 0 : m_parts.joined.size()) +
            (m_resources.active && !id.is_null() && m_resources.id == id.get<int64_t>()
                 ? m_resources.size
                 : 0);
        if (!failure && before + data.size() > kMaxClipTotal) {
            failure = Failure{"too-large", "the clip is larger than " +
                                               std::to_string(kMaxClipTotal >> 20) + " MB"};
        }
        if (failure) {
            HostLog("part refused: " + failure->message);
            m_parts = {};
            return Text(Error(id, *failure));
        }
        if (first) {
            m_parts = {};
            m_parts.active = true;
            m_parts.id = id.get<int64_t>();
            m_parts.count = count;
        }
        m_parts.joined += data;
        m_parts.next = index + 1;
        if (m_parts.next < m_parts.count) {
            return std::string();
        }
        std::string joined = std::move(m_parts.joined);
        m_parts = {};
        // The parser keeps its own copy of the texts it hands out: the joined text can go.
        const bool parsed = m_parser->parse(joined).get(root) == simdjson::SUCCESS &&
                            root.get_object().get(message) == simdjson::SUCCESS;
        const size_t size = joined.size();
        joined = std::string();
        std::string_view joinedType;
        const Route* route = parsed && !GetString(message, "type", joinedType, true)
                                 ? FindRoute(joinedType)
                                 : nullptr;
        if (route == nullptr || !route->joinable) {
            HostLog("joined parts refused: not a clip");
            return Text(Error(id, {"bad-request", "the joined parts are not a clip"}));
        }
        const auto answer = route->handler(context, id, message, size);
        return answer ? Fit(*answer) : std::string();
    }

    if (const Route* route = FindRoute(type)) {
        const auto answer = route->handler(context, id, message, text.size());
        return answer ? Fit(*answer) : std::string();
    }
    HostLog("message refused: unknown type");
    return Text(Error(id, {"bad-request", "unknown message type"}));
}

} // namespace host
