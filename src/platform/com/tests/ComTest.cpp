// Result codes with their documented values and texts, GUID comparison, and CComPtr's
// reference handling.
#include "platform/LastError.h"
#include "platform/com/ComPtr.h"
#include "platform/com/HResult.h"
#include "platform/com/Stream.h"

#include <gtest/gtest.h>

// Each row ties a constant to its raw 32-bit value and its name, so a changed bit pattern fails
// even when the name lookup still works.
TEST(HResult, DocumentedValuesAndTexts) {
    struct Case {
        HRESULT hr;
        uint32_t value;
        const char16_t* name;
    };
    const Case cases[] = {
        {S_OK, 0x00000000, u"S_OK"},
        {S_FALSE, 0x00000001, u"S_FALSE"},
        {E_NOTIMPL, 0x80004001, u"E_NOTIMPL"},
        {E_NOINTERFACE, 0x80004002, u"E_NOINTERFACE"},
        {E_POINTER, 0x80004003, u"E_POINTER"},
        {E_FAIL, 0x80004005, u"E_FAIL"},
        {E_UNEXPECTED, 0x8000FFFF, u"E_UNEXPECTED"},
        {E_ACCESSDENIED, 0x80070005, u"E_ACCESSDENIED"},
        {E_OUTOFMEMORY, 0x8007000E, u"E_OUTOFMEMORY"},
        {E_INVALIDARG, 0x80070057, u"E_INVALIDARG"},
        {STG_E_INVALIDFUNCTION, 0x80030001, u"STG_E_INVALIDFUNCTION"},
        {REGDB_E_CLASSNOTREG, 0x80040154, u"REGDB_E_CLASSNOTREG"},
        {CO_E_NOTINITIALIZED, 0x800401F0, u"CO_E_NOTINITIALIZED"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uint32_t(c.hr), c.value) << c.value;
        // The top bit marks failure: S_FALSE is 0x00000001 and so still counts as success, while
        // 0x80004005 does not.
        EXPECT_EQ(SUCCEEDED(c.hr), c.value < 0x80000000) << c.value;
        EXPECT_EQ(FAILED(c.hr), c.value >= 0x80000000) << c.value;
        // This has to be an ASSERT, because the next line builds a string from the pointer and a
        // null there would be undefined behaviour.
        ASSERT_NE(GetHResultName(c.hr), nullptr) << c.value;
        EXPECT_EQ(std::u16string(GetHResultName(c.hr)), c.name);
        EXPECT_FALSE(GetHResultText(c.hr).empty());
    }
}

TEST(HResult, FromWin32AndUnknownCodes) {
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    // Code 2 stays in the low 16 bits, facility 7 goes above it and the failure bit is set, which
    // gives 0x80070002.
    EXPECT_EQ(uint32_t(HRESULT_FROM_WIN32(2)), 0x80070002u);
    EXPECT_EQ(HRESULT_FROM_WIN32(uint32_t(E_FAIL)), E_FAIL); // already a result
    EXPECT_EQ(HRESULT_FACILITY(HRESULT_FROM_WIN32(1460)), FACILITY_WIN32);
    EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_WIN32(1460)), 1460u);

    // A wrapped Win32 error has no symbolic name, so the name is null and the text comes from the
    // system error table.
    EXPECT_EQ(GetHResultName(HRESULT_FROM_WIN32(2)), nullptr);
    EXPECT_EQ(GetHResultText(HRESULT_FROM_WIN32(2)), GetErrorText(2));
    EXPECT_EQ(GetHResultText(HRESULT(0x8123ABCD)), u"Unknown error 0x8123ABCD.");
    EXPECT_EQ(DescribeHResult(E_NOINTERFACE), u"0x80004002 E_NOINTERFACE: No such interface is "
                                              u"supported.");
    EXPECT_EQ(DescribeHResult(HRESULT(0x8123ABCD)), u"0x8123ABCD Unknown error 0x8123ABCD.");
}

TEST(Guid, ComparesEveryField) {
    constexpr GUID base = IID_IStream;
    static_assert(base == IStream::kIid && !(IID_IStream == IID_IUnknown));
    // One copy per field, each with a single bit flipped. Data4[7] is the last byte, so a
    // comparison that stops early is caught.
    GUID changed[4] = {base, base, base, base};
    changed[0].Data1 ^= 1;
    changed[1].Data2 ^= 1;
    changed[2].Data3 ^= 1;
    changed[3].Data4[7] ^= 1;
    for (const GUID& g : changed) {
        EXPECT_FALSE(g == base);
        EXPECT_FALSE(IsEqualGUID(base, g));
    }
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, GUID{}));
}

namespace {

// Counts its references; answers only IUnknown.
class CCounted final : public IUnknown {
public:
    // Starts at 1 for the reference the test itself owns, which is why the count is back at 1
    // after the block.
    uint32_t refs = 1;
    bool deleted = false;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        // Only records that the count reached zero; the object is on the stack, so deleting it
        // here would be an error.
        deleted = --refs == 0;
        return refs;
    }
};

} // namespace

TEST(ComPtr, HoldsExactlyOneReference) {
    CCounted object; // lives on the stack; "deleted" records the final release
    {
        CComPtr<IUnknown> a(&object);
        EXPECT_EQ(object.refs, 2u);
        CComPtr<IUnknown> b = a;
        EXPECT_EQ(object.refs, 3u);
        // The move takes over b's reference, so the count stays at 3 and b is empty.
        CComPtr<IUnknown> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(object.refs, 3u);
        c = a; // same object: count unchanged
        EXPECT_EQ(object.refs, 3u);
        c = c;
        EXPECT_EQ(object.refs, 3u);
        c = nullptr;
        EXPECT_EQ(object.refs, 2u);

        CComPtr<IUnknown> again;
        // The count rises to 3 because CCounted::QueryInterface adds a reference for the pointer
        // it hands out.
        ASSERT_EQ(a.QueryInterface(again), S_OK);
        EXPECT_EQ(again, a);
        EXPECT_EQ(object.refs, 3u);
        CComPtr<IStream> stream;
        EXPECT_EQ(a.QueryInterface(stream), E_NOINTERFACE);
        EXPECT_FALSE(stream);
        // Querying through an empty pointer also clears the target, which drops the reference
        // again held and takes the count from 3 to 2.
        EXPECT_EQ(CComPtr<IUnknown>().QueryInterface(again), E_POINTER);
        EXPECT_FALSE(again);
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 1u);

    // Attach adopts the caller's reference, Detach hands it back, Put releases first.
    CComPtr<IUnknown> held;
    held.Attach(&object);
    EXPECT_EQ(object.refs, 1u);
    IUnknown* raw = held.Detach();
    EXPECT_EQ(raw, &object);
    EXPECT_EQ(object.refs, 1u);
    held.Attach(raw);
    // Releases the adopted reference, 1 to 0, which sets deleted. The slot is null afterwards, so
    // the destructor of held has nothing to release a second time.
    IUnknown** slot = held.Put();
    EXPECT_EQ(*slot, nullptr);
    EXPECT_TRUE(object.deleted);
}
