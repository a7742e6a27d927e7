// The XHTML loader: references that cannot be resolved are dropped, not kept as text.
#include "markup/XHTMLDocumentLoader.h"

#include "xml/XMLParser.h"

bool CXHTMLDocumentLoader::OnUnknownEntity(CXMLParser& parser) {
    parser.ClearCurrentText();
    return true;
}

bool CXHTMLDocumentLoader::OnBadCharRef(CXMLParser& parser) {
    parser.ClearCurrentText();
    return true;
}
