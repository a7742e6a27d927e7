// DTD validation with libxml2's text reader. External entities come only from a table of
// built-in texts consulted by one process-wide loader, so a document cannot make the validator
// open a file or a network address.
#include "xml/XMLValidator.h"

#include "base/Utf8.h"
#include "platform/Folders.h"
#include "platform/Resource.h"
#include "xml/XMLIdentifiers.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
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

// The validation running on this thread. Libxml2 calls the loader on the thread that parses,
// so each validation sees its own table and no lock is needed around it.
struct ActiveValidation {
    const XMLEntityTable* table;
    CXMLValidator* validator;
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

void CollectError(void* arg, const char* message, xmlParserSeverities /*severity*/,
                  xmlTextReaderLocatorPtr /*locator*/) {
    if (arg && message) {
        static_cast<CXMLValidator*>(arg)->AddError(message);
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

// True when the DOCTYPE carries an internal subset with declarations of its own: those could
// redefine the built-in rules (an extra attribute, another root), so such a document is not
// valid against the built-in DTD whatever libxml2 concludes.
bool HasInternalSubset(xmlTextReaderPtr reader) {
    xmlNodePtr node = xmlTextReaderCurrentNode(reader);
    return node && node->type == XML_DTD_NODE && node->children;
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
    return Run(MarkupTable(), TextOf(utf8, length));
}

bool CXMLValidator::ValidatePLML(std::string_view utf8) {
    m_status = kStatusValid;
    m_errors.clear();
    return Run(MarkupTable(), utf8);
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
    m_status = kStatusValid;
    m_errors.clear();
    XMLEntityTable table;
    for (std::string_view id : systemIds) {
        table.Add(id);
    }
    return Run(table, utf8);
}

bool CXMLValidator::Run(const XMLEntityTable& table, std::string_view utf8) {
    // The document's base address; relative identifiers resolve against it and are refused
    // like any other that is not built in.
    static const std::string base = GetModulePath();
    if (base.empty() || utf8.size() > std::size_t(INT_MAX)) {
        m_status = kStatusNoReader;
        return false;
    }
    InstallLoaderOnce();

    ActiveValidation active{&table, this};
    CActiveScope activeScope(active);
    CGenericErrorScope genericScope(this);

    // An empty block is still a document to libxml2 (one that is not well-formed).
    static const char kEmpty[] = "";
    xmlTextReaderPtr reader =
        xmlReaderForMemory(utf8.empty() ? kEmpty : utf8.data(), int(utf8.size()), base.c_str(),
                           "UTF-8", kReaderOptions);
    if (!reader) {
        m_status = kStatusNoReader;
        return false;
    }
    xmlTextReaderSetErrorHandler(reader, CollectError, this);

    int result;
    bool ownDeclarations = false;
    while ((result = xmlTextReaderRead(reader)) == 1) {
        if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_DOCUMENT_TYPE &&
            HasInternalSubset(reader)) {
            ownDeclarations = true;
            AddError("The document type declaration declares markup of its own; only the "
                     "built-in DTD may declare the document's markup");
            break;
        }
    }

    if (ownDeclarations || xmlTextReaderIsValid(reader) != 1) {
        m_status = kStatusInvalid;
    } else if (result != 0) {
        m_status = kStatusReadError;
    }
    xmlFreeTextReader(reader);
    return m_status == kStatusValid;
}
