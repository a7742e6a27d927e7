// Apartments, the class table, automation strings, VARIANT ownership, byte arrays and
// enumerators.
#include "platform/com/Apartment.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/EnumVariant.h"
#include "platform/com/SafeArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Tests the COM layer with a small probe object whose live instances are counted. CProbe raises
// g_liveProbes when built and lowers it when destroyed, so the tests that create probes end by
// expecting 0, which fails on a leaked reference. Tests that enter an apartment do so on a thread
// of their own and join it before going on.
class IProbe : public IDispatch {
public:
    // Hides the id inherited from IDispatch, so CComObjectRoot<IProbe> answers to this one as well
    // as to IID_IDispatch and IID_IUnknown.
    static constexpr IID kIid{
        0x6D1B0E2A, 0x51C3, 0x4C0B, {0x9A, 0x61, 0x2F, 0x3E, 0x10, 0x77, 0xB4, 0x01}};
    virtual int Value() = 0;

protected:
    ~IProbe() = default;
};

// Counts live probes so a test can see that every reference was given back.
int g_liveProbes = 0;

// The reference count and QueryInterface come from CComObjectRoot; a new probe starts with one
// reference owned by whoever called new.
class CProbe final : public CComObjectRoot<IProbe> {
public:
    explicit CProbe(int value) : m_value(value) { ++g_liveProbes; }
    // Runs through the virtual destructor of CComObjectRoot when the last Release deletes the
    // object.
    ~CProbe() override { --g_liveProbes; }
    int Value() override { return m_value; }

    // Fits ClassFactoryFn. The new probe has one reference and a successful QueryInterface makes
    // it two, so Release leaves one for the caller. When the interface is missing, QueryInterface
    // adds none and Release destroys the probe.
    static HRESULT Create(REFIID iid, void** object) {
        CProbe* probe = new CProbe(7);
        HRESULT hr = probe->QueryInterface(iid, object);
        probe->Release();
        return hr;
    }

private:
    int m_value;
};

constexpr CLSID kProbeClass{
    0x6D1B0E2A, 0x51C3, 0x4C0B, {0x9A, 0x61, 0x2F, 0x3E, 0x10, 0x77, 0xB4, 0x02}};

} // namespace

// Two entries succeed and two fail, and exactly two leaves end the apartment, which shows that
// failed entries are not counted.
TEST(Apartment, NestedEntriesAreMatchedByLeaves) {
    // A thread of its own, so that the test runner's thread keeps no apartment.
    std::thread([] {
        EXPECT_FALSE(IsInApartment());
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // S_FALSE still counts as an entry and needs a leave of its own.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        EXPECT_EQ(CoInitializeEx(nullptr, 0x99), E_INVALIDARG);
        CoUninitialize();
        EXPECT_TRUE(IsInApartment());
        CoUninitialize();
        EXPECT_FALSE(IsInApartment());
        CoUninitialize(); // without an entry: nothing
        // Once the earlier entries are balanced, the thread is free to choose the other
        // concurrency model.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
}

// An ASSERT that fails inside the lambda leaves only the lambda, so the count after the join is
// still checked.
TEST(ClassTable, CreatesRegisteredClassesOnly) {
    std::thread([] {
        // Starts as a non-null value so that the null stored on failure can be seen.
        void* object = reinterpret_cast<void*>(1);
        // The class is not registered yet either; the apartment check comes first and decides the
        // result.
        EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_ALL, IProbe::kIid, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);

        CComApartment apartment;
        ASSERT_EQ(apartment.Result(), S_OK);
        EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_ALL, IProbe::kIid, &object),
                  REGDB_E_CLASSNOTREG);
        ASSERT_EQ(CoRegisterClass(kProbeClass, &CProbe::Create), S_OK);

        struct Case {
            uint32_t context;
            IID iid;
            HRESULT expected;
        };
        // The E_NOINTERFACE row goes through the factory and its failure path; the last row fails
        // before the factory is looked up, though the class is registered.
        const Case cases[] = {
            {CLSCTX_ALL, IProbe::kIid, S_OK},
            {CLSCTX_INPROC_SERVER, IID_IDispatch, S_OK},
            {CLSCTX_ALL, IID_IUnknown, S_OK},
            {CLSCTX_ALL, IID_IEnumVARIANT, E_NOINTERFACE},
            {CLSCTX_LOCAL_SERVER, IProbe::kIid, REGDB_E_CLASSNOTREG},
        };
        for (const Case& c : cases) {
            HRESULT hr = CoCreateInstance(kProbeClass, nullptr, c.context, c.iid, &object);
            EXPECT_EQ(hr, c.expected) << c.context;
            // An object must come back exactly when the call succeeds.
            EXPECT_EQ(object != nullptr, SUCCEEDED(hr));
            if (object != nullptr) {
                static_cast<IUnknown*>(object)->Release();
            }
        }
        // Declared after the apartment, so it is destroyed first and the probe is released while
        // the apartment still exists.
        CComPtr<IProbe> probe;
        ASSERT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_ALL, IProbe::kIid,
                                   reinterpret_cast<void**>(probe.Put())),
                  S_OK);
        EXPECT_EQ(probe->Value(), 7);
        // Any non-null outer object is refused, so the probe itself will do.
        EXPECT_EQ(CoCreateInstance(kProbeClass, probe.Get(), CLSCTX_ALL, IProbe::kIid, &object),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_ALL, IProbe::kIid, nullptr),
                  E_POINTER);

        // Also takes the class out of the process-wide table, which would otherwise keep it after
        // this test.
        EXPECT_EQ(CoRevokeClass(kProbeClass), S_OK);
        EXPECT_EQ(CoRevokeClass(kProbeClass), S_FALSE);
        EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_ALL, IProbe::kIid, &object),
                  REGDB_E_CLASSNOTREG);
    }).join();
    // The join has ended the thread and its locals, so no probe may be left and the plain int can
    // be read without a race.
    EXPECT_EQ(g_liveProbes, 0);
}

// A null string and an empty one compare as different, yet give equal Text().
TEST(Bstr, NullIsNotEmpty) {
    CComBSTR null;
    CComBSTR fromNullPointer(static_cast<const char16_t*>(nullptr));
    CComBSTR empty(u"");
    CComBSTR text(u"_from_vault");
    EXPECT_TRUE(null.IsNull() && fromNullPointer.IsNull());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(null, fromNullPointer);
    EXPECT_FALSE(null == empty);
    EXPECT_EQ(null.Text(), empty.Text());
    EXPECT_EQ(SysStringLen(null), 0u);
    EXPECT_EQ(SysStringLen(text), 11u);
    // Detach hands the text over and leaves the string null, not empty.
    EXPECT_EQ(text.Detach(), u"_from_vault");
    EXPECT_TRUE(text.IsNull());
}

// The inner block ends every holder before the probe count is checked.
TEST(Variant, OwnsOneReferencePerCopy) {
    {
        CComPtr<IProbe> probe;
        // Attach adopts the reference from new; the pointer constructor would add a second one and
        // the probe would never be destroyed.
        probe.Attach(new CProbe(3));
        VARIANT dispatch(static_cast<IDispatch*>(probe.Get()));
        EXPECT_EQ(dispatch.vt, VT_DISPATCH);
        VARIANT copy = dispatch;
        // The probe has three references after the copy, from probe, dispatch and copy, and still
        // three after the move, which passes one on without AddRef.
        VARIANT moved = std::move(copy);
        EXPECT_EQ(copy.vt, VT_EMPTY);
        EXPECT_EQ(moved.pdispVal(), static_cast<IDispatch*>(probe.Get()));
        VARIANT unknown(static_cast<IUnknown*>(probe.Get()));
        EXPECT_EQ(unknown.vt, VT_UNKNOWN);
        // The same object is held, but pdispVal goes by vt and answers only for VT_DISPATCH.
        EXPECT_EQ(unknown.pdispVal(), nullptr);
        CComPtr<IProbe> again;
        ASSERT_EQ(
            unknown.punkVal->QueryInterface(IProbe::kIid, reinterpret_cast<void**>(again.Put())),
            S_OK);
        EXPECT_EQ(again->Value(), 3);
        // The assignment must first release the probe held as VT_UNKNOWN, or the final count would
        // not reach 0.
        unknown = VARIANT(int32_t(-5));
        EXPECT_EQ(unknown.vt, VT_I4);
        EXPECT_EQ(unknown.llVal, -5);
        EXPECT_EQ(VariantClear(&moved), S_OK);
        EXPECT_EQ(moved.vt, VT_EMPTY);
        VARIANT text(CComBSTR(u"x"));
        EXPECT_EQ(VariantCopy(&moved, &text), S_OK);
        EXPECT_EQ(moved.bstrVal.Text(), u"x");
        EXPECT_EQ(VARIANT(static_cast<IUnknown*>(nullptr)).vt, VT_EMPTY);
    }
    EXPECT_EQ(g_liveProbes, 0);
}

// Follows one array through its life: bounds, a locked access, a refused destroy and the final
// free, then an empty array.
TEST(SafeArray, ByteVectorBoundsAndLocking) {
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 4), nullptr);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 5);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), 1u);
    // Both start at -1, so a lower bound of 0 proves that the call wrote it.
    int32_t lower = -1;
    int32_t upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 4);
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    memcpy(data, "hello", 5);
    // The refused destroy must leave the array usable, which the later comparison of its bytes
    // confirms.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    // The one access is already ended, so there is no lock left to give back.
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(memcmp(array->pvData, "hello", 5), 0);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);

    SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &upper), S_OK);
    // upper still held 4, since the call for dimension 2 failed without writing, so -1 is a fresh
    // result: 0 + 0 - 1.
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

// Walks three probes with the values 1, 2 and 3, so each value tells which position was read.
TEST(EnumVariant, NextSkipResetAndClone) {
    {
        std::vector<VARIANT> items;
        for (int i = 1; i <= 3; ++i) {
            CComPtr<IProbe> probe;
            probe.Attach(new CProbe(i));
            // The VARIANT takes its own reference, so the probe outlives the local pointer that
            // ends with this pass.
            items.emplace_back(static_cast<IDispatch*>(probe.Get()));
        }
        CComPtr<IEnumVARIANT> enumerator;
        ASSERT_EQ(CreateEnumVARIANT(std::move(items), enumerator.Put()), S_OK);

        // Gives 0 when there is no probe, which cannot be mistaken for a value because they start
        // at 1.
        auto valueOf = [](const VARIANT& v) {
            CComPtr<IProbe> probe;
            if (v.punkVal == nullptr || FAILED(v.punkVal->QueryInterface(
                                            IProbe::kIid, reinterpret_cast<void**>(probe.Put())))) {
                return 0;
            }
            return probe->Value();
        };
        VARIANT two[2];
        uint32_t fetched = 9;
        EXPECT_EQ(enumerator->Next(2, two, &fetched), S_OK);
        EXPECT_EQ(fetched, 2u);
        // 1 * 10 + 2 = 12 checks both values and their order at once.
        EXPECT_EQ(valueOf(two[0]) * 10 + valueOf(two[1]), 12);

        CComPtr<IEnumVARIANT> clone;
        // Taken at position 2, before the original moves on to the end.
        ASSERT_EQ(enumerator->Clone(clone.Put()), S_OK);
        EXPECT_EQ(enumerator->Next(2, two, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ(valueOf(two[0]), 3);
        // This slot held the probe with value 2 from the first call, so Next must have cleared it.
        EXPECT_EQ(two[1].vt, VT_EMPTY);
        // At the end nothing is copied, and a null fetched is accepted.
        EXPECT_EQ(enumerator->Next(1, two, nullptr), S_FALSE);

        VARIANT one;
        EXPECT_EQ(clone->Next(1, &one, nullptr), S_OK); // the clone kept its own position
        EXPECT_EQ(valueOf(one), 3);
        EXPECT_EQ(enumerator->Reset(), S_OK);
        // Reset and Skip(2) lead back to position 2, so the next item is again the one with value
        // 3.
        EXPECT_EQ(enumerator->Skip(2), S_OK);
        EXPECT_EQ(enumerator->Next(1, &one, nullptr), S_OK);
        EXPECT_EQ(valueOf(one), 3);
        EXPECT_EQ(enumerator->Skip(1), S_FALSE);
        // The null check comes before the position is looked at, so being at the end does not turn
        // this into S_FALSE.
        EXPECT_EQ(enumerator->Next(1, nullptr, nullptr), E_POINTER);
    }
    EXPECT_EQ(g_liveProbes, 0);
}
