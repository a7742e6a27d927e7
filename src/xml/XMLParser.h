// CXMLParser: a table-driven state machine that recognises XML markup one UTF-16 code unit at a
// time and reports it as events to an IXMLParserCallback; it builds nothing itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IXMLParserCallback;

class CXMLParser {
public:
    enum : int32_t {
        StateError = -1,   // an unexpected code unit
        StateRefused = -2, // a callback returned false
    };

    // callback may be null (events are skipped); of the load options the parser reads only
    // XML_LOAD_KEEP_ATTR_SPACE.
    CXMLParser(IXMLParserCallback* callback, uint32_t options);
    CXMLParser(const CXMLParser&) = delete;
    CXMLParser& operator=(const CXMLParser&) = delete;

    // Back to state 0 with no text, ready for a new document.
    void Reset();

    // Runs one step; false once the parse has failed (every later call is false too).
    bool FeedChar(char16_t ch);
    // FeedChar for each code unit, stopping at the first false; true for empty input.
    bool FeedUTF16(const char16_t* text, uint32_t count);
    // Decodes UTF-8 and feeds the code units; false at an invalid or truncated sequence or a
    // failed step; true for empty input. Characters above U+FFFF arrive as surrogate pairs.
    bool FeedUTF8(const uint8_t* bytes, uint32_t length);

    // The code units collected for the current token; for callbacks.
    std::u16string_view GetCurrentText() const { return m_text; }
    void ClearCurrentText() { m_text.clear(); }
    void SetCurrentText(std::u16string_view text) { m_text.assign(text); }
    // Exchanges the collected text with other, for a callback that keeps the text: no copy.
    void SwapCurrentText(std::u16string& other) { m_text.swap(other); }

    // 0 to 49 while parsing, StateError or StateRefused after a failure.
    int32_t GetState() const { return m_state; }
    uint32_t GetOptions() const { return m_options; }
    IXMLParserCallback* GetCallback() const { return m_callback; }

    // Takes runs of character data and of CDATA text (GetState tells which) straight from
    // FeedUTF8's bytes, as valid UTF-8, so that a callback that wants bytes (base64, a page) is
    // spared their widening. A run (or a line break, as "\n", or one other character) is
    // offered only while no text is collected (but the text's first character, when it was the
    // byte just before), so what the sink takes and the collected text it later reads stay in
    // document order; it returns false to leave the run to the collected text as usual.
    class ITextSink {
    public:
        virtual bool OnTextRun(CXMLParser& parser, const uint8_t* bytes, size_t count) = 0;
        virtual ~ITextSink() = default;
    };
    void SetTextSink(ITextSink* sink) { m_textSink = sink; }

private:
    enum class Outcome { Refused, Done, ReFed };
    bool Step(char16_t ch);
    // Hands FeedUTF8's bytes from start to end to the text sink; true when it took them.
    bool OfferRun(const uint8_t* bytes, const uint8_t* start, const uint8_t* end);
    Outcome RunEvent(int event);
    Outcome ReportReference(bool known, bool (IXMLParserCallback::*unknown)(CXMLParser&));
    bool ReFeed();
    void ClearText();
    void NormaliseAttributeValue();
    void PushName();
    void PopName();

    IXMLParserCallback* m_callback;
    ITextSink* m_textSink = nullptr;
    uint32_t m_options;
    int32_t m_state = 0;
    std::u16string m_text;
    bool m_collecting = false;
    bool m_afterCR = false;
    bool m_refeeding = false;
    bool m_highSurrogate = false; // the last code unit opened a surrogate pair
    // Names saved while an attribute is parsed; entries past m_nameDepth keep their storage.
    std::vector<std::u16string> m_nameStack;
    uint32_t m_nameDepth = 0;
    int32_t m_inSingleQuotes = 0;
    int32_t m_inDoubleQuotes = 0;
    int32_t m_depth = 0;
};
