// IXMLParserCallback: the events of CXMLParser; CXMLParserCallback answers every event with
// "go on" for receivers that want only a few.
#pragma once

class CXMLParser;

class IXMLParserCallback {
public:
    // Each event reads the parser's current text and returns true to go on, false to stop the
    // parse (the parser's state becomes -2).
    virtual bool OnElementBegin(CXMLParser& parser) = 0;   // text: element name
    virtual bool OnStartTagEnd(CXMLParser& parser) = 0;    // text: element name
    virtual bool OnElementEnd(CXMLParser& parser) = 0;     // text: name of the end tag or of <x/>
    virtual bool OnAttributeName(CXMLParser& parser) = 0;  // text: attribute name
    virtual bool OnAttributeValue(CXMLParser& parser) = 0; // text: normalised, decoded value
    virtual bool OnContent(CXMLParser& parser) = 0;        // text: character data (may be empty)
                                                           // or one decoded reference
    virtual bool OnUnknownEntity(CXMLParser& parser) = 0;  // text: entity name; on true the
                                                           // text is fed again as data
    virtual bool OnBadCharRef(CXMLParser& parser) = 0;     // text: reference body; as above
    virtual bool OnComment(CXMLParser& parser) = 0;        // text: comment text
    virtual bool OnPInstrTarget(CXMLParser& parser) = 0;   // text: target (empty for <??>)
    virtual bool OnPInstrData(CXMLParser& parser) = 0;     // text: data (may be empty)
    virtual bool OnCData(CXMLParser& parser) = 0;          // text: section text
    virtual bool OnDocType(CXMLParser& parser) = 0;        // text: declaration body, trimmed
    virtual bool OnNewLine(CXMLParser& parser) = 0;        // a line ended; the result is ignored
    virtual ~IXMLParserCallback() = default;
};

class CXMLParserCallback : public IXMLParserCallback {
public:
    bool OnElementBegin(CXMLParser&) override { return true; }
    bool OnStartTagEnd(CXMLParser&) override { return true; }
    bool OnElementEnd(CXMLParser&) override { return true; }
    bool OnAttributeName(CXMLParser&) override { return true; }
    bool OnAttributeValue(CXMLParser&) override { return true; }
    bool OnContent(CXMLParser&) override { return true; }
    bool OnUnknownEntity(CXMLParser&) override { return true; }
    bool OnBadCharRef(CXMLParser&) override { return true; }
    bool OnComment(CXMLParser&) override { return true; }
    bool OnPInstrTarget(CXMLParser&) override { return true; }
    bool OnPInstrData(CXMLParser&) override { return true; }
    bool OnCData(CXMLParser&) override { return true; }
    bool OnDocType(CXMLParser&) override { return true; }
    bool OnNewLine(CXMLParser&) override { return true; }
};
