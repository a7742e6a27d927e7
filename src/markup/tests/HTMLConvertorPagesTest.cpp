// The converter against whole pages: golden files of real documentation pages, and hostile
// pages whose every accepted note must be inert and valid.
#include "markup/HTMLConvertor.h"

#include "base/Utf8.h"
#include "markup/HTMLConvertorCallback.h"
#include "markup/HTMLToString.h"
#include "xml/XML.h"
#include "xml/XMLValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Binary mode keeps line ends as they are, since the golden comparison is byte for byte. A file
// that cannot be opened gives an empty string rather than an error, so a missing golden file shows
// up as a mismatch. The empty braces are the end-of-stream iterator.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Removes white space everywhere, inside text and tags too, so "a b" and "ab" compare equal. The
// parameter is unsigned because isspace is undefined for negative values, which bytes of UTF-8 can
// be where char is signed.
std::string WithoutSpace(std::string text) {
    std::erase_if(text, [](unsigned char ch) { return std::isspace(ch); });
    return text;
}

// Holds its own copy of the note, because the stream it is read from ends with the call to
// Convert.
struct Converted {
    bool ok = false;
    int32_t error = 0;
    std::string note;
};

// Every call sets up its own callback, stream and converter, so calls share no object and can run
// on several threads. The converter is declared last and thus destroyed first, while the two
// objects it was given pointers to still exist. Flags of 0 mean the default policy, and an empty
// url means no page address to resolve links against.
Converted Convert(const std::string& html, uint32_t flags, std::u16string_view url = u"") {
    CHTMLConvertorCallback callback;
    CHTMLToString stream;
    CHTMLConvertor convertor(&stream, &callback);
    Converted result;
    result.ok = convertor.Convert(html.data(), int32_t(html.size()), url, flags);
    result.error = convertor.GetError();
    result.note = stream.GetString();
    return result;
}

// Golden files: cases/NAME.html converted with the default policy gives expects/NAME.xml.
// PL_UPDATE_EXPECTS=1 rewrites the expected notes after a deliberate change.
TEST(HTMLConvertorPages, RealPagesMatchTheirGoldenNotes) {
    const std::filesystem::path dir = PL_TEST_DATA_DIR;
    // Only the presence of the variable counts, so a value of 0 turns rewriting on as well.
    const bool update = std::getenv("PL_UPDATE_EXPECTS") != nullptr;
    std::vector<std::filesystem::path> cases;
    // The order of the entries is unspecified, so no page may depend on another; the trace below
    // names the page a failure belongs to.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "cases")) {
        if (entry.path().extension() == ".html") {
            cases.push_back(entry.path());
        }
    }
    // Without this, a folder holding no pages would let the test pass without having compared
    // anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& path : cases) {
        const std::string name = path.stem().string();
        SCOPED_TRACE(name);
        Converted converted = Convert(
            ReadFile(path), 0, Utf8ToUtf16("https://docs.example.org/3.11/" + name + ".html"));
        // A failing ASSERT ends the whole test, so the pages after this one are not tried in that
        // run.
        ASSERT_TRUE(converted.ok) << converted.error;
        const std::filesystem::path expect = dir / "expects" / (name + ".xml");
        if (update) {
            // The stream is a temporary that closes at the end of this statement, so the complete
            // file is on disk when the next step reads it back. In update mode that comparison
            // then holds by construction.
            std::ofstream(expect, std::ios::binary) << converted.note;
        }
        EXPECT_EQ(converted.note, ReadFile(expect));

        // Converting a note again changes nothing once the clean-up has had its say (it trims
        // the empty elements a first conversion leaves and lays white space out anew).
        const std::u16string url = Utf8ToUtf16("https://docs.example.org/3.11/" + name + ".html");
        // The first note is fed back in as if it were a page. Its result may differ from the first
        // note, so the stable point is looked for one step later, between the second and the third
        // conversion.
        Converted again = Convert(converted.note, 0, url);
        ASSERT_TRUE(again.ok) << again.error;
        Converted thrice = Convert(again.note, 0, url);
        ASSERT_TRUE(thrice.ok) << thrice.error;
        // White space is left out of the comparison because the clean-up may lay it out
        // differently on each pass.
        EXPECT_EQ(WithoutSpace(thrice.note), WithoutSpace(again.note));
    }
}

// Converters on different threads share only read-only tables; each gets what it would get
// alone.
TEST(HTMLConvertorPages, ConvertersOnSeveralThreadsDoNotInterfere) {
    const std::string page = ReadFile(std::filesystem::path(PL_TEST_DATA_DIR) / "cases/tty.html");
    // The reference is made before any thread starts, so it cannot be affected by them, and set-up
    // done on first use is over by then.
    const std::string expected = Convert(page, 0).note;
    ASSERT_FALSE(expected.empty());
    // Sized up front and not grown afterwards, so the references the threads hold stay valid. Each
    // thread writes only its own string and needs no lock.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::string& result : results) {
        threads.emplace_back([&page, &result] {
            // The first round has nothing to compare with and just stores its note; the second and
            // third must reproduce it. This catches a note that changes between rounds even if the
            // last one happens to be right.
            for (int i = 0; i < 3; ++i) {
                Converted converted = Convert(page, 0);
                if (!converted.ok || (!result.empty() && result != converted.note)) {
                    // The thread makes no assertion itself. It leaves a text that cannot equal the
                    // expected note, and the main thread reports the difference after joining.
                    result = "failed";
                    return;
                }
                result = converted.note;
            }
        });
    }
    // Joining makes the results visible to this thread before they are read, and a std::thread
    // destroyed while still joinable would end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& result : results) {
        EXPECT_EQ(result, expected);
    }
}

// Lets the searches below ignore case. The bytes go through unsigned char because tolower is
// undefined for negative values.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return text;
}

// Walks a loaded note and fails on anything that could run: event handlers, links and sources
// whose scheme runs script or carries a document, styles that run or load code.
void ExpectInert(const CXMLElement& element) {
    for (const CXMLAttribute& attribute : element.GetAttributes()) {
        const std::string name = Lower(Utf16ToUtf8(attribute.GetName()));
        const std::string value = Lower(Utf16ToUtf8(attribute.GetValue()));
        EXPECT_FALSE(name.starts_with("on")) << name << "=" << value;
        // The words are searched for anywhere in the value, not just at its start, so an ordinary
        // address with "expression" in its path would fail as well. Pages added to the list must
        // avoid these words in links they expect to keep.
        if (name == "href" || name == "src" || name == "style") {
            for (const char* bad : {"javascript", "vbscript", "data:", "expression", "url(",
                                    "behavior", "binding", "@import"}) {
                EXPECT_EQ(value.find(bad), std::string::npos) << name << "=" << value;
            }
        }
        // The list of schemes is closed, so a relative link fails too: whatever link is kept has
        // to have been made absolute.
        if (name == "href" || name == "src") {
            EXPECT_TRUE(value.starts_with("http:") || value.starts_with("https:") ||
                        value.starts_with("mailto:") || value.starts_with("ftp:"))
                << name << "=" << value;
        }
    }
    for (const CXMLNode* child : element.GetChildren()) {
        // Elements and text are the only kinds of node a note may hold; everything else fails
        // here, at whatever depth it sits.
        EXPECT_TRUE(child->AsElement() || child->AsContent()) << "comment, CDATA or PI kept";
        if (const CXMLElement* inner = child->AsElement()) {
            ExpectInert(*inner);
        }
    }
}

TEST(HTMLConvertorPages, NothingExecutableSurvivesAndEveryNoteValidates) {
    // Many rows are the same link in another spelling. The references 106, 97, 118, 97 stand for
    // j, a, v, a, so the scheme only appears once they are decoded, and browsers ignore a tab or
    // line break inside a scheme and control characters before it. Others use elements, comments,
    // CDATA sections or instructions to carry the script. The last row holds U+FFFE and control
    // characters, which XML 1.0 does not allow.
    const char* const attacks[] = {
        "<script>alert(1)</script><p>x</p>",
        "<SCRIPT SRC=\"http://evil.example/x.js\"></SCRIPT>",
        "<style>body{background:url(javascript:alert(1))}</style>",
        "<p style=\"width:expression(alert(1));color:red\">x</p>",
        "<p style=\"background-image:url('javascript:alert(1)')\">x</p>",
        "<p style=\"behavior:url(x.htc);-moz-binding:url(x.xml#y)\">x</p>",
        "<img src=\"x.png\" onerror=\"alert(1)\" onload=alert(2)>",
        "<body onload=\"alert(1)\"><p onclick=\"alert(1)\" ONMOUSEOVER=\"x()\">x</p></body>",
        "<a href=\"javascript:alert(1)\">a</a>",
        "<a href=\"JaVaScRiPt:alert(1)\">a</a>",
        "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;:alert(1)\">a</a>",
        "<a href=\"&#x6A;avascript&#x3A;alert(1)\">a</a>",
        "<a href=\"&#0000106avascript:alert(1)\">a</a>",
        "<a href=\"java&#x09;script:alert(1)\">a</a>",
        "<a href=\"java&#x0A;script:alert(1)\">a</a>",
        "<a href=\"java&#13;script:alert(1)\">a</a>",
        "<a href=\"java\tscript:alert(1)\">a</a>",
        "<a href=\"java\nscript:alert(1)\">a</a>",
        "<a href=\"  javascript:alert(1)\">a</a>",
        "<a href=\"\x01javascript:alert(1)\">a</a>",
        "<a href=\"javascript&colon;alert(1)\">a</a>",
        "<a href=\"vbscript:msgbox(1)\">a</a>",
        "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">a</a>",
        "<map name=\"m\"><area href=\"javascript:alert(1)\" shape=\"rect\" coords=\"0,0,1,1\">"
        "</map><img src=\"a.png\" usemap=\"#m\">",
        "<img src=\"javascript:alert(1)\"><img src=\"JAVASCRIPT:alert(1)\">",
        "<img src=\"data:image/svg+xml,<svg onload=alert(1)>\">",
        "<object data=\"javascript:alert(1)\" type=\"text/html\"></object>",
        "<object data=\"evil.swf\"><param name=\"movie\" value=\"evil.swf\">"
        "<embed src=\"evil.swf\"></object>",
        "<embed src=\"javascript:alert(1)\">",
        "<iframe src=\"javascript:alert(1)\"></iframe><iframe srcdoc=\"<script>x</script>\">"
        "</iframe>",
        "<frameset><frame src=\"javascript:alert(1)\"></frameset>",
        "<form action=\"javascript:alert(1)\"><input type=\"submit\" formaction=\"javascript:x\">"
        "<button formaction=\"javascript:x\">b</button><select><option>o</option></select>"
        "<textarea>t</textarea></form>",
        "<isindex action=\"javascript:alert(1)\">",
        "<base href=\"javascript:alert(1)//\"><a href=\"x\">a</a>",
        "<html><head><base href=\"javascript:alert(1)//\"></head><body><a href=\"x\">a</a>"
        "<img src=\"y.png\"></body></html>",
        "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
        "<link rel=\"stylesheet\" href=\"javascript:alert(1)\">",
        "<!--<script>alert(1)</script>--><p>x</p>",
        "<!--[if IE]><script>alert(1)</script><![endif]--><p>x</p>",
        "<p><![CDATA[<script>alert(1)</script>]]></p>",
        "<p><![CDATA[ > <img src=x onerror=alert(1)> ]]></p>",
        "<?xml-stylesheet type=\"text/xsl\" href=\"evil.xsl\"?><p>x</p>",
        "<p><?php > <img src=x onerror=alert(1)> ?></p>",
        "<svg><script>alert(1)</script><a xlink:href=\"javascript:alert(1)\">s</a></svg>",
        "<math><mi xlink:href=\"javascript:alert(1)\">m</mi></math>",
        "<applet code=\"Evil.class\"></applet><noscript><p>n</p></noscript>",
        "<div><table background=\"javascript:alert(1)\"><tr><td "
        "background=\"javascript:alert(1)\">t</td></tr></table></div>",
        "<a href=\"http://ok.example/\" target=\"_blank\" rel=\"opener\">ok</a>",
        "<p>\xEF\xBF\xBE\x01\x08 text</p>",
    };
    for (const char* attack : attacks) {
        SCOPED_TRACE(attack);
        for (std::u16string_view url : {u"", u"http://page.example/dir/page.html"}) {
            // With this flag passed, the validator called below is what judges the note, so its
            // verdict does not lean on a check made during conversion.
            Converted converted = Convert(attack, CHTMLConvertor::kNoValidation, url);
            // Refusing a page is an acceptable outcome; the rules below bind only notes that were
            // accepted.
            if (!converted.ok) {
                continue;
            }
            const std::string lower = Lower(converted.note);
            EXPECT_EQ(lower.find("<script"), std::string::npos);
            EXPECT_EQ(lower.find("<!--"), std::string::npos);
            EXPECT_EQ(lower.find("<![cdata["), std::string::npos);
            // Starts at 1 to step over the XML declaration at the very beginning; a further match
            // would be a processing instruction that was kept.
            EXPECT_EQ(lower.find("<?", 1), std::string::npos);

            // A new validator for each note, so the errors printed belong to this note alone.
            CXMLValidator validator;
            EXPECT_TRUE(validator.ValidatePLML(converted.note))
                << converted.note << "\n"
                << (validator.GetErrorsUtf8().empty() ? "" : validator.GetErrorsUtf8()[0]);

            // Finds the root element and not the DOCTYPE, where the name has no angle bracket
            // directly before it. Loading from here leaves out the declaration and the DOCTYPE, so
            // the walk sees just the note itself.
            const size_t body = converted.note.find("<pl-note");
            ASSERT_NE(body, std::string::npos) << converted.note;
            CXMLDocument document;
            ASSERT_TRUE(document.LoadUTF8(std::string_view(converted.note).substr(body)));
            // The load is asserted first because the root is dereferenced here.
            ExpectInert(*document.GetRoot());
        }
    }
}

} // namespace
