// The extension's messages and their answers. Messages are JSON objects with a "type"; a clip is
// {"type":"clip","id":N,"title":T,"url":U,"html":H,"tag":N,"resources":[{"url","mime","data",
// "width","height"}],"notebook":UID,"tags":[...]}; a clip too large for one message travels as
// {"type":"part","id":N,"index":I,"count":C,"data":TEXT} whose data joined in order are the
// clip's JSON. Answers are {"id":N,"ok":true,...} or {"id":N,"ok":false,"error":CODE,
// "message":TEXT}.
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

#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace host {

namespace {

using json = nlohmann::json;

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

// Takes a string field out of the message (moved, not copied: pages and images are large); a
// field of another type is a failure.
std::optional<Failure> GetString(json& object, const char* name, std::string& out, bool required) {
    const auto it = object.find(name);
    if (it == object.end()) {
        if (required) {
            return Failure{"bad-request", std::string("missing field \"") + name + "\""};
        }
        return std::nullopt;
    }
    if (!it->is_string()) {
        return Failure{"bad-request", std::string("field \"") + name + "\" must be a string"};
    }
    out = std::move(it->get_ref<std::string&>());
    return std::nullopt;
}

std::optional<Failure> GetUnsigned(const json& object, const char* name, uint32_t& out) {
    const auto it = object.find(name);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (!it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX) {
        return Failure{"bad-request", std::string("field \"") + name +
                                          "\" must be an integer from 0 to 4294967295"};
    }
    out = uint32_t(it->get<uint64_t>());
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

std::optional<Failure> ReadClip(json& message, Clip& clip) {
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
    if (const auto tags = message.find("tags"); tags != message.end()) {
        if (!tags->is_array() || tags->size() > kMaxTags) {
            return Failure{"bad-request", "field \"tags\" must be a list of at most " +
                                              std::to_string(kMaxTags) + " texts"};
        }
        for (const json& tag : *tags) {
            if (!tag.is_string()) {
                return Failure{"bad-request", "field \"tags\" must be a list of texts"};
            }
            if (!tag.get_ref<const std::string&>().empty()) {
                clip.tags.push_back(tag.get<std::string>());
            }
        }
    }
    clip.note.sourceApplication = kApplication;
    const auto resources = message.find("resources");
    if (resources == message.end()) {
        return std::nullopt;
    }
    if (!resources->is_array()) {
        return Failure{"bad-request", "field \"resources\" must be a list"};
    }
    for (size_t i = 0; i < resources->size(); ++i) {
        json& item = (*resources)[i];
        const std::string which = "resource " + std::to_string(i + 1) + ": ";
        if (!item.is_object()) {
            return Failure{"bad-request", which + "must be an object"};
        }
        SClipResource resource;
        std::string data;
        for (auto failure :
             {GetString(item, "url", resource.pageUrl, true),
              GetString(item, "mime", resource.mime, true), GetString(item, "data", data, true),
              GetUnsigned(item, "width", resource.width),
              GetUnsigned(item, "height", resource.height)}) {
            if (failure) {
                failure->message = which + failure->message;
                return failure;
            }
        }
        CBuffer bytes;
        if (data.empty() || Base64Decode(data, bytes) == 0) {
            return Failure{"bad-request", which + "field \"data\" is not base64"};
        }
        resource.bytes.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength());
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

json HandleClip(IServiceLink& link, const json& id, json& message) {
    const auto started = std::chrono::steady_clock::now();
    Clip clip;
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
        return AddNow(link, id, clip, built.text);
    }
    const SendStatus status = link.SendClip(built.text, clip.tag);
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

json HandleTags(IServiceLink& link, const json& id, json&) {
    CXMLDocument document;
    if (auto failure = Request(link, "<plclipper_request request=\"get_tags\"/>", document)) {
        return Error(id, *failure);
    }
    json answer = Ok(id);
    answer["tags"] = json::array();
    CollectTags(*document.GetRoot(), answer["tags"]);
    return answer;
}

json HandleNotebooks(IServiceLink& link, const json& id, json&) {
    CXMLDocument document;
    if (auto failure = Request(
            link, "<plclipper_request request=\"get_notebooks\" type=\"personal\"/>", document)) {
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

using Handler = json (*)(IServiceLink&, const json& id, json& message);
struct Route {
    std::string_view type;
    Handler handler;
};
constexpr std::array<Route, 3> kRoutes = {{
    {"clip", HandleClip},
    {"tags", HandleTags},
    {"notebooks", HandleNotebooks},
}};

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

std::string CHostSession::Handle(std::string_view text) {
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        HostLog("message refused: not a JSON object in UTF-8");
        m_parts = {};
        return Text(Error(nullptr, {"bad-request", "the message is not a JSON object in UTF-8"}));
    }
    json id = nullptr;
    if (const auto it = message.find("id"); it != message.end()) {
        if (!it->is_number_integer()) {
            return Text(Error(nullptr, {"bad-request", "field \"id\" must be an integer"}));
        }
        id = *it;
    }
    std::string type;
    if (auto failure = GetString(message, "type", type, true)) {
        HostLog("message refused: " + failure->message);
        return Text(Error(id, *failure));
    }

    if (type == "part") {
        uint32_t index = 0, count = 0;
        std::string data;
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
        if (!failure && (first ? 0 : m_parts.joined.size()) + data.size() > kMaxClipTotal) {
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
        json whole = json::parse(joined, nullptr, false);
        joined.clear();
        joined.shrink_to_fit();
        const bool isClip = whole.is_object() && whole.contains("type") &&
                            whole["type"].is_string() && whole["type"] == "clip";
        if (!isClip) {
            HostLog("joined parts refused: not a clip");
            return Text(Error(id, {"bad-request", "the joined parts are not a clip"}));
        }
        return Fit(HandleClip(m_link, id, whole));
    }

    for (const Route& route : kRoutes) {
        if (route.type == type) {
            return Fit(route.handler(m_link, id, message));
        }
    }
    HostLog("message refused: unknown type");
    return Text(Error(id, {"bad-request", "unknown message type"}));
}

} // namespace host
