// CPLMLParserCallback: receives the XML parser's events for the note-markup-to-HTML converter
// and routes each element, by name, to the conversion callback or to the generic writer.
#pragma once

#include "markup/IPLMLConvertorCallback.h"
#include "xml/XMLParserCallback.h"

#include <cstdint>
#include <string>
#include <vector>

class CPLMLConvertor;

class CPLMLParserCallback : public CXMLParserCallback {
public:
    // Asks the converter's callback for its routing and stores it in the converter.
    CPLMLParserCallback(CPLMLConvertor& convertor, uint32_t extraFlags);

    bool OnElementBegin(CXMLParser& parser) override;
    bool OnStartTagEnd(CXMLParser& parser) override;
    bool OnElementEnd(CXMLParser& parser) override;
    bool OnAttributeName(CXMLParser& parser) override;
    bool OnAttributeValue(CXMLParser& parser) override;
    bool OnContent(CXMLParser& parser) override;
    bool OnUnknownEntity(CXMLParser& parser) override;
    bool OnBadCharRef(CXMLParser& parser) override;
    bool OnCData(CXMLParser& parser) override;

    // Elements started and not yet ended; 0 after a complete document.
    size_t GetOpenElements() const { return m_open.size(); }

private:
    void Dispatch(const std::u16string& name, uint32_t flags);

    CPLMLConvertor& m_convertor;
    uint32_t m_extraFlags;
    std::u16string m_attributeName;
    std::u16string m_attributeValue;
    CPLMLAttributeMap m_attributes;
    const CPLMLAttributeMap m_noAttributes;
    // Names of the open elements: an end tag must close the innermost one, or the HTML would
    // not say what the markup said.
    std::vector<std::u16string> m_open;
};
