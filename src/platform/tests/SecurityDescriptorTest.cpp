// Security descriptor strings: what parses and what is refused.
#include "platform/SecurityDescriptor.h"

#include "platform/LastError.h"

#include <gtest/gtest.h>

// Runs a table of descriptor strings through the converter and compares three things for each: the
// return value, whether a descriptor came back, and the last error on refusal. A separate call
// afterwards covers the revision number.
TEST(SecurityDescriptor, ParsesOrRefuses) {
    struct Case {
        const char16_t* text;
        bool ok;
    };
    const Case cases[] = {
        {u"S:(ML;;NW;;;LW)", true},
        {u"D:(A;;GA;;;WD)", true},
        {u"O:BAG:SYD:P(A;OICI;0x1f01ff;;;S-1-5-32-544)", true},
        {u"D:(A;;FA;;;SY)(A;;GR;;;BU)S:(ML;;NWNR;;;HI)", true},
        {u"D:AI(OA;CI;RPWP;4c164200-20c0-11d0-a768-00aa006e0529;;AU)", true},
        {u"", false},
        {u"X:(A;;GA;;;WD)", false},
        {u"S:(ML;;NW;;;LW", false},
        {u"S:(QQ;;NW;;;LW)", false},
        {u"D:(A;;ZZ;;;WD)", false},
        {u"D:(A;;GA;;;XX)", false},
        {u"D:(A;;GA;;WD)", false},
        {u"S:(ML;;NW;;;LW)S:(ML;;NW;;;LW)", false},
        {u"O:S-1-", false},
        {u"D:(A;;GA;not-a-guid;;WD)", false},
    };
    for (const Case& c : cases) {
        // Narrows the text character by character for the trace, which works because the table is
        // plain ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        PSECURITY_DESCRIPTOR sd = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(ConvertStringSecurityDescriptorToSecurityDescriptor(c.text, SDDL_REVISION_1,
                                                                      &sd, &size),
                  c.ok);
        EXPECT_EQ(sd != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
        // The caller owns the converted descriptor and frees it here; for refused text the pointer
        // is still null.
        LocalFree(sd);
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    // This text is accepted in the table above, so only revision 2 can be the reason for the
    // failure.
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptor(u"S:(ML;;NW;;;LW)", 2, &sd,
                                                                     nullptr));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);
}
