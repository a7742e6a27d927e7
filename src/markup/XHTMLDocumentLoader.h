// CXHTMLDocumentLoader: the document loader for cleaned XHTML, which drops entity and character
// references it cannot resolve instead of keeping their text.
#pragma once

#include "xml/XMLDocumentLoader.h"

// Loader options for cleaned XHTML: skip the document type and keep attribute white space as
// libtidy wrote it.
inline constexpr uint32_t kXHTMLLoadOptions = 0x480;

class CXHTMLDocumentLoader : public CXMLDocumentLoader {
public:
    using CXMLDocumentLoader::CXMLDocumentLoader;

    // An unknown named reference leaves nothing behind, its ";" included.
    bool OnUnknownEntity(CXMLParser& parser) override;
    // An invalid numeric reference leaves nothing behind.
    bool OnBadCharRef(CXMLParser& parser) override;
};
