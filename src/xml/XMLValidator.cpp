// DTD validation with libxml2's parser. External entities come only from a table of built-in
// texts consulted by one process-wide loader, so a document cannot make the validator open a
// file or a network address. Each table's DTDs are parsed once per process and lent to every
// document that names them, instead of being read and parsed again for each document.
#include "xml/XMLValidator.h"

#include "base/Utf8.h"
#include "platform/Folders.h"
#include "platform/Resource.h"
#include "xml/XMLIdentifiers.h"

#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

namespace detail {

// The entity texts one validation may read, keyed by exact system identifier.
struct XMLEntityTable {
    struct Entry {
        std::string systemId;
        CResourceBytes text;
    };
    std::vector<Entry> entries;

    const Entry* Find(const char* systemId) const {
        for (const Entry& entry : entries) {
            if (entry.systemId == systemId) {
                return &entry;
            }
        }
        return nullptr;
    }

    // Adds the identifier with the built-in text its last path segment names; an identifier
    // whose text cannot be found gets no entry.
    void Add(std::string_view systemId) {
        std::size_t slash = systemId.rfind('/');
        std::string_view fileName =
            slash == std::string_view::npos ? systemId : systemId.substr(slash + 1);
        Entry entry;
        if (LoadResourceByFileName(fileName, entry.text)) {
            entry.systemId.assign(systemId);
            entries.push_back(std::move(entry));
        }
    }
};

} // namespace detail

namespace {

using detail::XMLEntityTable;

// Libxml2's option value for entity substitution, default attributes and DTD validation.
constexpr int kReaderOptions = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID;
static_assert(kReaderOptions == 26);

// Sets of parsed DTDs kept for the life of the process: more are not cached (validation still
// works, parsing the DTD each time), so texts that keep changing cannot grow memory without end.
constexpr std::size_t kMaxCachedSets = 16;

// What the parser learnt from one built-in DTD, so that a document naming it can be validated
// without reading and parsing the DTD and its entity sets again. Everything here is shared by
// every validation of its set and only touched while the set's lock is held.
struct CachedDtd {
    std::string systemId;
    xmlDocPtr holder = nullptr; // owns the DTD and its names
    xmlDtdPtr dtd = nullptr;
    xmlHashTablePtr attsDefault = nullptr; // default attributes, as the parser adds them
    xmlHashTablePtr attsSpecial = nullptr; // attribute types that change value normalisation
    // Libxml2 hangs the expansion of an entity on its declaration the first time a document
    // uses it, with nodes and names of that document. Each validation puts these fields back
    // as they were after the DTD was parsed, before its document goes away.
    struct EntityState {
        xmlEntityPtr entity;
        xmlNodePtr children;
        xmlNodePtr last;
        int owner;
        int checked;
    };
    std::vector<EntityState> entities;
};

// The DTDs of one table of texts (one for each identifier that parsed cleanly as a DTD), with
// the names dictionary they were parsed with: the parser compares names by address, so a
// document's dictionary is opened on top of this one.
struct CachedSet {
    std::string key;
    xmlDictPtr dict = nullptr;
    std::vector<std::unique_ptr<CachedDtd>> dtds;
    std::mutex lock;

    const CachedDtd* Find(const char* systemId) const {
        for (const std::unique_ptr<CachedDtd>& cached : dtds) {
            if (cached->systemId == systemId) {
                return cached.get();
            }
        }
        return nullptr;
    }
};

// The validation running on this thread. Libxml2 calls the loader and the handlers on the
// thread that parses, so each validation sees its own table and no lock is needed around it.
struct ActiveValidation {
    ActiveValidation(const XMLEntityTable* table_, CXMLValidator* validator_)
        : table(table_), validator(validator_) {}

    const XMLEntityTable* table;
    CXMLValidator* validator;
    xmlParserCtxtPtr parser = nullptr;
    CachedSet* set = nullptr;
    const CachedDtd* attached = nullptr;
    std::unique_lock<std::mutex> setLock;
    bool ownDeclarations = false;
    // Whether the document was still valid when it stopped being well-formed: libxml2 marks a
    // document that is not well-formed invalid at the end, and reading errors have their own
    // status.
    bool readError = false;
    bool validAtReadError = true;
    // Whether an element's text is left unchecked, by name (see MarkElement).
    struct SKind {
        const xmlChar* name = nullptr;
        bool textUnchecked = false;
    };
    SKind kinds[64];
};
thread_local ActiveValidation* t_active = nullptr;

class CActiveScope {
public:
    explicit CActiveScope(ActiveValidation& active) : m_previous(t_active) { t_active = &active; }
    ~CActiveScope() { t_active = m_previous; }
    CActiveScope(const CActiveScope&) = delete;
    CActiveScope& operator=(const CActiveScope&) = delete;

private:
    ActiveValidation* m_previous;
};

// Serves only the identifiers of the running validation's table and refuses everything else,
// whatever the document or the parser options ask for; outside a validation it serves nothing.
xmlParserInputPtr LoadBuiltInEntity(const char* url, const char* /*publicId*/,
                                    xmlParserCtxtPtr context) {
    ActiveValidation* active = t_active;
    const XMLEntityTable::Entry* entry =
        (active && url && context) ? active->table->Find(url) : nullptr;
    if (!entry) {
        if (active) {
            std::string message = "Refused to load external entity \"";
            message += url ? url : "";
            message += "\": only the built-in DTDs and entity sets can be read";
            active->validator->AddError(message);
        }
        return nullptr;
    }
    std::string_view text = entry->text.View();
    if (text.size() > std::size_t(INT_MAX)) {
        return nullptr;
    }
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(text.data(), int(text.size()), XML_CHAR_ENCODING_NONE);
    if (!buffer) {
        return nullptr;
    }
    xmlParserInputPtr input = xmlNewIOInputStream(context, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    // Relative identifiers inside a built-in DTD resolve against its own identifier.
    input->filename = reinterpret_cast<const char*>(xmlStrdup(BAD_CAST url));
    return input;
}

// Initialises libxml2 and installs the loader once for the process, before the first parse.
void InstallLoaderOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(LoadBuiltInEntity);
    });
}

// Parser and validity messages of the running validation (warnings included), one each.
void CollectStructuredError(void* /*context*/, xmlErrorPtr error) {
    ActiveValidation* active = t_active;
    if (!active || !error) {
        return;
    }
    if (error->level == XML_ERR_FATAL && !active->readError) {
        active->readError = true;
        active->validAtReadError = !active->parser || active->parser->valid;
    }
    if (error->message) {
        active->validator->AddError(error->message);
    }
}

// Messages that libxml2 sends to its generic handler while this thread validates.
void CollectGenericError(void* arg, const char* format, ...) {
    if (!arg || !format) {
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    static_cast<CXMLValidator*>(arg)->AddError(message);
}

class CGenericErrorScope {
public:
    explicit CGenericErrorScope(CXMLValidator* validator)
        : m_context(xmlGenericErrorContext), m_handler(xmlGenericError) {
        xmlSetGenericErrorFunc(validator, CollectGenericError);
    }
    ~CGenericErrorScope() { xmlSetGenericErrorFunc(m_context, m_handler); }
    CGenericErrorScope(const CGenericErrorScope&) = delete;
    CGenericErrorScope& operator=(const CGenericErrorScope&) = delete;

private:
    void* m_context;
    xmlGenericErrorFunc m_handler;
};

// Gives the parser a names dictionary of its own opened on top of dict, whose names it then
// shares (the parser compares names by address); false when memory runs out.
bool OpenDictionaryOn(xmlParserCtxtPtr ctxt, xmlDictPtr dict) {
    xmlDictPtr own = xmlDictCreateSub(dict);
    if (!own) {
        return false;
    }
    xmlDictFree(ctxt->dict);
    ctxt->dict = own;
    ctxt->str_xml = xmlDictLookup(own, BAD_CAST "xml", 3);
    ctxt->str_xmlns = xmlDictLookup(own, BAD_CAST "xmlns", 5);
    ctxt->str_xml_ns = xmlDictLookup(own, XML_XML_NAMESPACE, 36);
    return true;
}

// A parser for one document held in memory, read as UTF-8 whatever it declares, with the
// given names dictionary (or its own) and messages going to the running validation.
xmlParserCtxtPtr NewParser(std::string_view utf8, const std::string& base, xmlDictPtr dict,
                           int options) {
    // An empty block is still a document to libxml2 (one that is not well-formed).
    static const char kEmpty[] = "";
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        return nullptr;
    }
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(
        utf8.empty() ? kEmpty : utf8.data(), int(utf8.size()), XML_CHAR_ENCODING_NONE);
    xmlParserInputPtr input =
        buffer ? xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE) : nullptr;
    if (!input) {
        if (buffer) {
            xmlFreeParserInputBuffer(buffer);
        }
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (inputPush(ctxt, input) < 0) {
        xmlFreeInputStream(input);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (dict && !OpenDictionaryOn(ctxt, dict)) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    xmlCtxtUseOptions(ctxt, options);
    // Short texts and names come from the dictionary, as with the text reader.
    ctxt->dictNames = 1;
    if (xmlCharEncodingHandlerPtr utf8Handler = xmlFindCharEncodingHandler("UTF-8")) {
        xmlSwitchToEncoding(ctxt, utf8Handler);
    }
    // The document's base address; relative identifiers resolve against it and are refused
    // like any other that is not built in.
    if (ctxt->input && !ctxt->input->filename) {
        ctxt->input->filename = reinterpret_cast<const char*>(xmlStrdup(BAD_CAST base.c_str()));
    }
    ctxt->sax->serror = CollectStructuredError;
    return ctxt;
}

// The mark of an element whose declared content is mixed (or ANY), kept in its psvi field, which
// only schema validation uses: validity never looks at the text inside such an element.
char g_textUnchecked;

// The part of a text or CDATA node kept once it has been added to the tree: validity looks at
// such a node only for its kind and for whether it is all white space, never at the text.
constexpr std::size_t kKeptText = 64;

// Adds character data the way libxml2's tree builder does, then cuts the node's text down to one
// character that keeps it blank or not, so that a long text does not sit in memory whole until
// its element ends. It also keeps a text node below libxml2's limit for one node, at which
// libxml2 would stop reading with a mere error and leave the rest of the document unchecked.
// Text inside an element marked g_textUnchecked gets no node at all.
void KeepTextShort(xmlParserCtxtPtr ctxt, const xmlChar* text, int length, xmlElementType type) {
    ActiveValidation* active = t_active;
    if (active && active->parser == ctxt && ctxt->node && ctxt->node->psvi == &g_textUnchecked) {
        return;
    }
    if (type == XML_CDATA_SECTION_NODE) {
        xmlSAX2CDataBlock(ctxt, text, length);
    } else {
        xmlSAX2Characters(ctxt, text, length);
    }
    // Entity expansions are parsed by contexts of their own; they are left alone.
    xmlNodePtr last = (active && active->parser == ctxt && ctxt->node) ? ctxt->node->last : nullptr;
    if (!last || last->type != type || !last->content ||
        last->content == reinterpret_cast<xmlChar*>(&last->properties) ||
        xmlDictOwns(ctxt->dict, last->content)) {
        return;
    }
    // Only a node whose length libxml2 keeps track of (it appends the node's next text at
    // nodelen) is cut.
    const std::size_t kept = std::size_t(xmlStrlen(last->content));
    if (kept <= kKeptText || ctxt->nodelen != int(kept)) {
        return;
    }
    if (!xmlIsBlankNode(last)) {
        last->content[0] = 'x';
    }
    last->content[1] = 0;
    ctxt->nodelen = 1;
}

// Whether the element's declaration leaves its text unchecked: mixed content (text is allowed
// anywhere in it, and only its child elements are checked) or ANY. The declaration is found by
// name, as libxml2's check finds it for an element without a prefix.
bool TextUnchecked(xmlDocPtr doc, xmlNodePtr element) {
    if (!doc) {
        return false;
    }
    xmlElementPtr declaration =
        doc->intSubset ? xmlGetDtdElementDesc(doc->intSubset, element->name) : nullptr;
    if (!declaration && doc->extSubset) {
        declaration = xmlGetDtdElementDesc(doc->extSubset, element->name);
    }
    return declaration && (declaration->etype == XML_ELEMENT_TYPE_MIXED ||
                           declaration->etype == XML_ELEMENT_TYPE_ANY);
}

void MarkElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                 const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                 int attributeCount, int defaultedCount, const xmlChar** attributes) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    xmlNodePtr parent = ctxt->node;
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces,
                          attributeCount, defaultedCount, attributes);
    ActiveValidation* active = t_active;
    xmlNodePtr element = ctxt->node;
    // An element with a prefix is left to libxml2 as it comes.
    if (!active || active->parser != ctxt || !element || element == parent ||
        element->type != XML_ELEMENT_NODE || (element->ns && element->ns->prefix)) {
        return;
    }
    // Names come from the document's dictionary, one address per name: the answer for each
    // is kept, the declarations staying the same for the whole document.
    ActiveValidation::SKind& kind =
        active->kinds[(reinterpret_cast<std::uintptr_t>(element->name) >> 3) %
                      std::size(active->kinds)];
    if (kind.name != element->name) {
        kind = {element->name, TextUnchecked(ctxt->myDoc, element)};
    }
    if (kind.textUnchecked) {
        element->psvi = &g_textUnchecked;
    }
}

void KeepCharactersShort(void* context, const xmlChar* text, int length) {
    KeepTextShort(static_cast<xmlParserCtxtPtr>(context), text, length, XML_TEXT_NODE);
}

void KeepCDataShort(void* context, const xmlChar* text, int length) {
    KeepTextShort(static_cast<xmlParserCtxtPtr>(context), text, length, XML_CDATA_SECTION_NODE);
}

// A push parser for a document validated as it streams in: it is read as UTF-8 whatever it
// declares, with the names dictionary opened on top of dict (or its own), and each element's
// content is freed once the element has been checked, so memory follows the depth of the
// document rather than its size.
xmlParserCtxtPtr NewStreamingParser(const std::string& base, xmlDictPtr dict, int options) {
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, base.c_str());
    if (!ctxt) {
        return nullptr;
    }
    if (dict && !OpenDictionaryOn(ctxt, dict)) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    // The encoding declaration is ignored and nothing is converted: the text is UTF-8.
    xmlCtxtUseOptions(ctxt, options | XML_PARSE_IGNORE_ENC);
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    ctxt->dictNames = 1;
    // As with the text reader: entity expansions are copied rather than linked into the
    // tree, and ID and IDREF records keep names instead of pointing at attributes, because
    // parts of the tree are freed while the parse goes on.
    ctxt->parseMode = XML_PARSE_READER;
    ctxt->sax->serror = CollectStructuredError;
    // White space goes the same way as other text, as with libxml2's own handlers.
    ctxt->sax->characters = KeepCharactersShort;
    ctxt->sax->ignorableWhitespace = KeepCharactersShort;
    ctxt->sax->cdataBlock = KeepCDataShort;
    ctxt->sax->startElementNs = MarkElement;
    ctxt->sax->endElementNs = [](void* context, const xmlChar* localname, const xmlChar* prefix,
                                 const xmlChar* uri) {
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        xmlNodePtr ended = parser->node;
        // Checks the element against its declaration while its content is still there; the
        // parent's check later needs only the element itself, not what is inside it.
        xmlSAX2EndElementNs(context, localname, prefix, uri);
        if (ended && ended->type == XML_ELEMENT_NODE && ended->children) {
            xmlNodePtr content = ended->children;
            ended->children = nullptr;
            ended->last = nullptr;
            xmlFreeNodeList(content);
        }
    };
    return ctxt;
}

// The size of the pieces the parser is fed.
constexpr std::size_t kPiece = 64 * 1024;

// Where a long CDATA section may be cut for the parser, near the end of window: after three plain
// ASCII characters other than "]", so that the cut is inside no character, no "]]>" can span it,
// and a message quoting the bytes at a bad character never quotes the bytes put in at the cut.
// 0 when there is no such place near the end.
std::size_t CDataCut(std::string_view window) {
    constexpr std::size_t kReach = 256;
    auto plain = [](char c) { return c >= 0x20 && c < 0x7F && c != ']'; };
    for (std::size_t cut = window.size(); cut > 3 && window.size() - cut < kReach; --cut) {
        if (plain(window[cut - 1]) && plain(window[cut - 2]) && plain(window[cut - 3])) {
            return cut;
        }
    }
    return 0;
}

// Feeds at most a piece of the document. libxml2's push parser passes a CDATA section on 300
// bytes per piece until it has the section's end, and searches all it holds for that end each
// time: a long section would sit in its buffer whole and be searched over and over. Such a
// section is fed as a run of sections of at most a piece each ("]]><![CDATA[" put in between),
// which the tree joins into one node again.
void FeedPiece(xmlParserCtxtPtr ctxt, std::string_view piece) {
    static constexpr std::string_view kCDataSplit = "]]><![CDATA[";
    if (ctxt->instate == XML_PARSER_CDATA_SECTION && piece.size() >= 1024 &&
        piece.find("]]>") == std::string_view::npos) {
        if (const std::size_t cut = CDataCut(piece); cut != 0) {
            xmlParseChunk(ctxt, piece.data(), int(cut), 0);
            piece.remove_prefix(cut);
            // Only where the parser has taken all of it as the section's text.
            if (ctxt->instate == XML_PARSER_CDATA_SECTION) {
                xmlParseChunk(ctxt, kCDataSplit.data(), int(kCDataSplit.size()), 0);
            }
        }
    }
    if (!piece.empty() && ctxt->instate != XML_PARSER_EOF) {
        xmlParseChunk(ctxt, piece.data(), int(piece.size()), 0);
    }
}

// Hands the document to the parser in pieces, so that libxml2 never holds a copy of all of it.
void ParseInPieces(xmlParserCtxtPtr ctxt, const CXMLValidator::Pieces& pieces) {
    bool first = true;
    for (std::string_view text = pieces(); !text.empty() && ctxt->instate != XML_PARSER_EOF;
         text = pieces()) {
        // A byte order mark is not part of the text (the parser is not left to detect it).
        if (first && text.substr(0, 3) == "\xEF\xBB\xBF") {
            text.remove_prefix(3);
        }
        first = false;
        while (!text.empty() && ctxt->instate != XML_PARSER_EOF) {
            const std::size_t size = std::min(text.size(), kPiece);
            FeedPiece(ctxt, text.substr(0, size));
            text.remove_prefix(size);
        }
    }
    if (ctxt->instate != XML_PARSER_EOF) {
        xmlParseChunk(ctxt, nullptr, 0, 1);
    }
}

// The text as one piece.
CXMLValidator::Pieces Whole(std::string_view utf8) {
    return [utf8, given = false]() mutable {
        std::string_view piece = given ? std::string_view() : utf8;
        given = true;
        return piece;
    };
}

// Called by the parser once the DOCTYPE's internal subset is read, in place of reading the
// external subset: refuses a document whose internal subset declares anything, gives it the
// cached DTD when its system identifier names one of the set, and otherwise lets libxml2
// resolve the identifier through the loader as usual.
void AttachExternalSubset(void* context, const xmlChar* name, const xmlChar* externalId,
                          const xmlChar* systemId) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    ActiveValidation* active = t_active;
    xmlDocPtr doc = ctxt ? ctxt->myDoc : nullptr;
    if (!active || !doc) {
        xmlSAX2ExternalSubset(context, name, externalId, systemId);
        return;
    }
    // Declarations of the document's own could redefine the built-in rules (an extra
    // attribute, another root), so such a document is not valid against the built-in DTD
    // whatever libxml2 concludes; nothing more of it is read.
    if (doc->intSubset && doc->intSubset->children) {
        active->ownDeclarations = true;
        active->validator->AddError("The document type declaration declares markup of its own; "
                                    "only the built-in DTD may declare the document's markup");
        xmlStopParser(ctxt);
        return;
    }
    const CachedDtd* cached = (active->set && systemId && ctxt->wellFormed && !doc->extSubset &&
                               !ctxt->attsDefault && !ctxt->attsSpecial)
                                  ? active->set->Find(reinterpret_cast<const char*>(systemId))
                                  : nullptr;
    if (!cached) {
        xmlSAX2ExternalSubset(context, name, externalId, systemId);
        return;
    }
    // Building content models and expanding entities write into the shared DTD, so one
    // document of the set at a time uses it.
    active->setLock = std::unique_lock<std::mutex>(active->set->lock);
    active->attached = cached;
    doc->extSubset = cached->dtd;
    ctxt->attsDefault = cached->attsDefault;
    ctxt->attsSpecial = cached->attsSpecial;
}

// Gives the shared DTD back: entity expansions made for this document are dropped while its
// nodes and names still exist, and nothing shared is freed with the document or the parser.
void DetachExternalSubset(ActiveValidation& active, xmlParserCtxtPtr ctxt) {
    const CachedDtd* cached = active.attached;
    if (!cached) {
        return;
    }
    for (const CachedDtd::EntityState& state : cached->entities) {
        xmlEntityPtr entity = state.entity;
        if (entity->children != state.children && entity->owner && entity->children) {
            xmlFreeNodeList(entity->children);
        }
        entity->children = state.children;
        entity->last = state.last;
        entity->owner = state.owner;
        entity->checked = state.checked;
    }
    if (ctxt->myDoc && ctxt->myDoc->extSubset == cached->dtd) {
        ctxt->myDoc->extSubset = nullptr;
    }
    ctxt->attsDefault = nullptr;
    ctxt->attsSpecial = nullptr;
    active.attached = nullptr;
}

void RecordEntity(void* payload, void* data, const xmlChar* /*name*/) {
    auto* entity = static_cast<xmlEntityPtr>(payload);
    static_cast<CachedDtd*>(data)->entities.push_back(
        {entity, entity->children, entity->last, entity->owner, entity->checked});
}

// Parses the DTD of one identifier of the table the way a document naming it would have it
// parsed; null when that gives any message at all (a missing entity set, a text that is no
// DTD), so such documents keep going the uncached way and keep their messages.
std::unique_ptr<CachedDtd> ParseDtd(const XMLEntityTable& table, const std::string& systemId,
                                    xmlDictPtr dict, const std::string& base) {
    if (systemId.find_first_of("\"<>&") != std::string::npos) {
        return nullptr;
    }
    CXMLValidator scratch;
    ActiveValidation active(&table, &scratch);
    CActiveScope activeScope(active);
    CGenericErrorScope genericScope(&scratch);

    const std::string document = "<!DOCTYPE dtd SYSTEM \"" + systemId + "\"><dtd/>";
    xmlParserCtxtPtr ctxt = NewParser(document, base, nullptr, kReaderOptions);
    if (!ctxt) {
        return nullptr;
    }
    xmlDictFree(ctxt->dict);
    ctxt->dict = dict;
    xmlDictReference(dict);
    ctxt->str_xml = xmlDictLookup(dict, BAD_CAST "xml", 3);
    ctxt->str_xmlns = xmlDictLookup(dict, BAD_CAST "xmlns", 5);
    ctxt->str_xml_ns = xmlDictLookup(dict, XML_XML_NAMESPACE, 36);

    // The messages that count are those of the DTD; the stand-in root is not declared.
    struct Outcome {
        bool clean = false;
    } outcome;
    ctxt->_private = &outcome;
    ctxt->sax->externalSubset = [](void* context, const xmlChar* name, const xmlChar* externalId,
                                   const xmlChar* id) {
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        xmlSAX2ExternalSubset(context, name, externalId, id);
        static_cast<Outcome*>(parser->_private)->clean =
            t_active->validator->GetErrorsUtf8().empty() && parser->wellFormed && parser->valid &&
            parser->myDoc && parser->myDoc->extSubset;
    };
    xmlParseDocument(ctxt);

    std::unique_ptr<CachedDtd> cached;
    xmlDocPtr holder = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    if (outcome.clean && holder && holder->extSubset) {
        cached = std::make_unique<CachedDtd>();
        cached->systemId = systemId;
        cached->holder = holder;
        cached->dtd = holder->extSubset;
        cached->attsDefault = ctxt->attsDefault;
        cached->attsSpecial = ctxt->attsSpecial;
        ctxt->attsDefault = nullptr;
        ctxt->attsSpecial = nullptr;
        if (cached->dtd->entities) {
            xmlHashScan(static_cast<xmlHashTablePtr>(cached->dtd->entities), RecordEntity,
                        cached.get());
        }
        holder = nullptr;
    }
    if (holder) {
        xmlFreeDoc(holder);
    }
    xmlFreeParserCtxt(ctxt);
    return cached;
}

// The cached DTDs of a table, parsed the first time the table's texts are seen; null once the
// cache is full.
CachedSet* FindOrParseSet(const XMLEntityTable& table, const std::string& base) {
    std::string key;
    for (const XMLEntityTable::Entry& entry : table.entries) {
        std::string_view text = entry.text.View();
        key += std::to_string(entry.systemId.size()) + ':' + entry.systemId +
               std::to_string(text.size()) + ':';
        key.append(text.data(), text.size());
    }
    // Sets are never freed: validations keep using them without holding this lock.
    static std::mutex sets_lock;
    static auto* sets = new std::vector<std::unique_ptr<CachedSet>>();
    std::lock_guard<std::mutex> guard(sets_lock);
    for (const std::unique_ptr<CachedSet>& set : *sets) {
        if (set->key == key) {
            return set.get();
        }
    }
    if (sets->size() >= kMaxCachedSets) {
        return nullptr;
    }
    auto set = std::make_unique<CachedSet>();
    set->key = std::move(key);
    set->dict = xmlDictCreate();
    if (!set->dict) {
        return nullptr;
    }
    for (const XMLEntityTable::Entry& entry : table.entries) {
        if (std::unique_ptr<CachedDtd> cached = ParseDtd(table, entry.systemId, set->dict, base)) {
            set->dtds.push_back(std::move(cached));
        }
    }
    sets->push_back(std::move(set));
    return sets->back().get();
}

const XMLEntityTable& MarkupTable() {
    static const XMLEntityTable table = [] {
        XMLEntityTable built;
        for (std::string_view id : xmlid::kPLMLIdentifiers) {
            built.Add(id);
        }
        return built;
    }();
    return table;
}

std::string_view TextOf(const char* utf8, int32_t length) {
    if (!utf8) {
        return {};
    }
    return length < 0 ? std::string_view(utf8) : std::string_view(utf8, std::size_t(length));
}

} // namespace

void CXMLValidator::AddError(std::string_view message) {
    std::string line;
    line.reserve(message.size());
    for (char c : message) {
        if (c != '\n' && c != '\r') {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        m_errors.push_back(std::move(line));
    }
}

bool CXMLValidator::GetErrors(std::vector<std::u16string>& out) const {
    for (const std::string& error : m_errors) {
        out.push_back(Utf8ToUtf16(error));
    }
    return !m_errors.empty();
}

bool CXMLValidator::ValidatePLML(const char* utf8, int32_t length) {
    m_status = kStatusValid;
    m_errors.clear();
    if (!utf8) {
        m_status = kStatusNoReader;
        return false;
    }
    return ValidatePLML(TextOf(utf8, length));
}

bool CXMLValidator::ValidatePLML(std::string_view utf8) {
    m_status = kStatusValid;
    m_errors.clear();
    if (utf8.size() > std::size_t(INT_MAX)) {
        m_status = kStatusNoReader;
        return false;
    }
    return Run(MarkupTable(), Whole(utf8));
}

bool CXMLValidator::Validate(const std::vector<std::string_view>& systemIds, const char* utf8,
                             int32_t length) {
    if (!utf8) {
        m_status = kStatusNoReader;
        m_errors.clear();
        return false;
    }
    return Validate(systemIds, TextOf(utf8, length));
}

bool CXMLValidator::Validate(const std::vector<std::string_view>& systemIds,
                             std::string_view utf8) {
    if (utf8.size() > std::size_t(INT_MAX)) {
        m_status = kStatusNoReader;
        m_errors.clear();
        return false;
    }
    return Validate(systemIds, Whole(utf8));
}

bool CXMLValidator::Validate(const std::vector<std::string_view>& systemIds, const Pieces& pieces) {
    m_status = kStatusValid;
    m_errors.clear();
    XMLEntityTable table;
    for (std::string_view id : systemIds) {
        table.Add(id);
    }
    return Run(table, pieces);
}

bool CXMLValidator::Run(const XMLEntityTable& table, const Pieces& pieces) {
    static const std::string base = GetModulePath();
    if (base.empty()) {
        m_status = kStatusNoReader;
        return false;
    }
    InstallLoaderOnce();

    ActiveValidation active(&table, this);
    active.set = FindOrParseSet(table, base);
    CActiveScope activeScope(active);
    CGenericErrorScope genericScope(this);

    xmlParserCtxtPtr ctxt =
        NewStreamingParser(base, active.set ? active.set->dict : nullptr, kReaderOptions);
    if (!ctxt) {
        m_status = kStatusNoReader;
        return false;
    }
    ctxt->sax->externalSubset = AttachExternalSubset;
    active.parser = ctxt;
    ParseInPieces(ctxt, pieces);

    bool valid = ctxt->wellFormed ? ctxt->valid : active.validAtReadError;
    if (active.ownDeclarations || !valid) {
        m_status = kStatusInvalid;
    } else if (!ctxt->wellFormed) {
        m_status = kStatusReadError;
    }
    DetachExternalSubset(active, ctxt);
    if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return m_status == kStatusValid;
}
