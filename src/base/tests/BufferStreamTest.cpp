// CBufferStream: the stream operations over a buffer, reference counting, and copying into a
// target that fails.
#include "base/BufferStream.h"

#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Exercises CBufferStream through its stream operations and checks the result code, the counts,
// the position and the bytes held. MakeStream fills the buffer directly, so a stream starts with
// content and its position at 0; Contents reads the buffer the same way, so looking does not move
// the position. CFailingStream serves as a copy target that breaks at a chosen write. Each test
// builds its own streams, so they can run in any order.
CComPtr<CBufferStream> MakeStream(const std::string& bytes) {
    CComPtr<CBufferStream> stream;
    // The new object already carries one reference; Attach takes it over without adding a second,
    // which would never be released.
    stream.Attach(new CBufferStream);
    stream->GetBuffer().Append(bytes.data(), uint32_t(bytes.size()));
    return stream;
}

std::string Contents(CBufferStream& stream) {
    CBuffer& b = stream.GetBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
}

// A target whose writes fail from the given call on; it records what it accepted.
class CFailingStream final : public IStream {
public:
    // Calls count from 1: a failFrom of 2 accepts the first write and fails from the second on.
    explicit CFailingStream(int failFrom) : m_failFrom(failFrom) {}
    std::string accepted;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so the count is a constant and Release never deletes.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT Read(void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Write(const void* data, uint32_t count, uint32_t* written) override {
        if (++m_calls >= m_failFrom) {
            *written = 0;
            return E_FAIL;
        }
        accepted.append(static_cast<const char*>(data), count);
        *written = count;
        return S_OK;
    }
    HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
    HRESULT Commit(uint32_t) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, uint32_t) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    int m_failFrom;
    int m_calls = 0;
};

} // namespace

TEST(BufferStream, QueryInterfaceAndReferences) {
    auto* stream = new CBufferStream;
    // A successful query adds a reference. Release returning 1 shows both that and that a new
    // stream starts at one.
    for (const IID& iid : {IID_IUnknown, IID_ISequentialStream, IID_IStream}) {
        void* p = nullptr;
        ASSERT_EQ(stream->QueryInterface(iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<IStream*>(stream));
        EXPECT_EQ(stream->Release(), 1u);
    }
    const IID other{0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // Starts non-null, so the null check below proves that the failed query cleared it.
    void* p = &p;
    EXPECT_EQ(stream->QueryInterface(other, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(stream->QueryInterface(IID_IStream, nullptr), E_POINTER);

    CComPtr<IStream> asStream;
    CComPtr<IUnknown> asUnknown(stream);
    ASSERT_EQ(asUnknown.QueryInterface(asStream), S_OK);
    // One reference from new and one from each smart pointer make 3, so this call returns 4.
    EXPECT_EQ(stream->AddRef(), 4u);
    EXPECT_EQ(stream->Release(), 3u);
    // Both pointers must let go before the last Release; otherwise it would not reach 0.
    asStream = nullptr;
    asUnknown = nullptr;
    stream->GetBuffer().Append("data", 4);
    EXPECT_EQ(stream->Release(), 0u); // deletes; the sanitizer reports a leak or double free
}

TEST(BufferStream, ReferenceCountIsSafeAcrossThreads) {
    auto* stream = new CBufferStream;
    // Each thread adds and releases in balance while the creator's reference keeps the object
    // alive. An update lost between the threads would leave the count wrong at the end.
    auto churn = [stream] {
        for (int i = 0; i < 20000; ++i) {
            stream->AddRef();
            stream->Release();
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    // The creator's reference plus this one; the two calls that follow give both back, and the
    // second deletes the stream.
    EXPECT_EQ(stream->AddRef(), 2u);
    stream->Release();
    stream->Release();
}

TEST(BufferStream, Read) {
    CComPtr<CBufferStream> stream = MakeStream("hello world");
    char out[16] = {};
    // A value no read here returns, so a count left unset would show.
    uint32_t read = 99;
    EXPECT_EQ(stream->Read(out, 5, &read), S_OK);
    EXPECT_EQ(std::string(out, read), "hello");
    // Asks for 16 with 6 left: the 6 are delivered and the position stops at the end, 11.
    EXPECT_EQ(stream->Read(out, 16, &read), S_FALSE); // fewer than asked
    EXPECT_EQ(std::string(out, read), " world");
    EXPECT_EQ(stream->GetPosition(), 11u);
    EXPECT_EQ(stream->Read(out, 1, nullptr), S_FALSE);
    // At the end of the data a request for nothing is still met in full, hence S_OK rather than
    // S_FALSE.
    EXPECT_EQ(stream->Read(out, 0, &read), S_OK);
    ASSERT_EQ(stream->Seek(100, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream->Read(out, 4, &read), S_FALSE); // past the end reads nothing
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(stream->Read(nullptr, 4, &read), E_POINTER);
}

TEST(BufferStream, Write) {
    CComPtr<CBufferStream> stream = MakeStream("hello world");
    uint32_t written = 99;
    ASSERT_EQ(stream->Seek(6, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream->Write("there", 5, &written), S_OK); // overwrite in place
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(Contents(*stream), "hello there");
    EXPECT_EQ(stream->Write("!!", 2, nullptr), S_OK); // extends
    EXPECT_EQ(Contents(*stream), "hello there!!");
    EXPECT_EQ(stream->GetPosition(), 13u);

    // Writing past the end leaves a gap of zeros, not stale memory.
    ASSERT_EQ(stream->Seek(3, STREAM_SEEK_END, nullptr), S_OK);
    // The length is 13 and the position 16, so bytes 13 to 15 are the gap and the new length is
    // 17.
    EXPECT_EQ(stream->Write("x", 1, nullptr), S_OK);
    // The explicit length is needed, since the literal would otherwise end at its first NUL.
    EXPECT_EQ(Contents(*stream), std::string("hello there!!\0\0\0x", 17));

    EXPECT_EQ(stream->Write(nullptr, 1, &written), E_POINTER);
    // An end beyond 32 bits cannot be had: nothing changes.
    ASSERT_EQ(stream->Seek(0xFFFFFFF0, STREAM_SEEK_SET, nullptr), S_OK);
    // 0xFFFFFFF0 + 19 is 0x100000003, which needs 33 bits. The checks below confirm that length
    // and position stay as they were.
    EXPECT_EQ(stream->Write("0123456789abcdefXYZ", 19, &written), E_OUTOFMEMORY);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(stream->GetBuffer().GetLength(), 17u);
    EXPECT_EQ(stream->GetPosition(), 0xFFFFFFF0u);
}

TEST(BufferStream, Seek) {
    struct Case {
        uint32_t start;
        int64_t offset;
        uint32_t origin;
        HRESULT hr;
        uint64_t position; // the new position, or the unchanged one on failure
    };
    // The stream holds 10 bytes and starts at 4, so -5 from there would be -1 and is refused,
    // while -3 from the end gives 7. The highest position is 0xFFFFFFFF: 4 + 0xFFFFFFFC is one too
    // many. The INT64 rows catch a sum that overflows, and origin 3 is none of the known ones.
    const Case cases[] = {
        {4, 2, STREAM_SEEK_SET, S_OK, 2},
        {4, 2, STREAM_SEEK_CUR, S_OK, 6},
        {4, -4, STREAM_SEEK_CUR, S_OK, 0},
        {4, -5, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 4},
        {4, -3, STREAM_SEEK_END, S_OK, 7},
        {4, 50, STREAM_SEEK_END, S_OK, 60}, // past the end is allowed
        {4, 0xFFFFFFFF, STREAM_SEEK_SET, S_OK, 0xFFFFFFFF},
        {4, 0x100000000, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 4},
        {4, 0xFFFFFFFC, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 4},
        {4, INT64_MAX, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 4},
        {4, INT64_MIN, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 4},
        {4, 0, 3, STG_E_INVALIDFUNCTION, 4},
    };
    for (const Case& c : cases) {
        CComPtr<CBufferStream> stream = MakeStream("0123456789");
        ASSERT_EQ(stream->Seek(c.start, STREAM_SEEK_SET, nullptr), S_OK);
        uint64_t position = 12345;
        EXPECT_EQ(stream->Seek(c.offset, c.origin, &position), c.hr) << c.offset;
        EXPECT_EQ(stream->GetPosition(), c.position) << c.offset;
        // After a failure only the stream's own position is checked, not the value passed back.
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(position, c.position);
        }
    }
}

TEST(BufferStream, SetSizeAndStat) {
    CComPtr<CBufferStream> stream = MakeStream("abcdef");
    EXPECT_EQ(stream->SetSize(3), S_OK);
    EXPECT_EQ(Contents(*stream), "abc");
    EXPECT_EQ(stream->SetSize(5), S_OK);
    // Growing from 3 to 5 must give zeros, not the "de" that stood there before the cut.
    EXPECT_EQ(Contents(*stream), std::string("abc\0\0", 5));
    EXPECT_EQ(stream->SetSize(0x100000000), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->GetBuffer().GetLength(), 5u);

    STATSTG stat;
    // Any non-null value will do: it shows that Stat sets the name to null even when asked with
    // STATFLAG_DEFAULT.
    stat.pwcsName = reinterpret_cast<char16_t*>(&stat);
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize, 5u);
    EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), S_OK);

    // Starts as a valid pointer so that the null check proves Clone cleared it. It holds no
    // reference, so nothing is leaked.
    IStream* clone = stream.Get();
    EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), E_NOTIMPL);
    EXPECT_EQ(stream->Revert(), E_NOTIMPL);
    EXPECT_EQ(stream->LockRegion(0, 1, LOCK_WRITE), E_NOTIMPL);
    EXPECT_EQ(stream->UnlockRegion(0, 1, LOCK_WRITE), E_NOTIMPL);
}

TEST(BufferStream, CopyTo) {
    std::string data;
    for (int i = 0; i < 10000; ++i) { // crosses two 4096-byte blocks
        data += char('a' + i % 26);
    }
    struct Case {
        uint64_t count;
        uint64_t copied;
    };
    // A full copy, one ending inside the second block, one asking for more than there is, which
    // still succeeds with 10000, and an empty one.
    for (const Case& c :
         {Case{10000, 10000}, Case{5000, 5000}, Case{1u << 20, 10000}, Case{0, 0}}) {
        CComPtr<CBufferStream> source = MakeStream(data);
        CComPtr<CBufferStream> target = MakeStream("");
        // Starting at 1 makes the empty copy prove that both totals are really written.
        uint64_t read = 1, written = 1;
        EXPECT_EQ(source->CopyTo(target.Get(), c.count, &read, &written), S_OK);
        EXPECT_EQ(read, c.copied);
        EXPECT_EQ(written, c.copied);
        EXPECT_EQ(Contents(*target), data.substr(0, c.copied));
        EXPECT_EQ(source->GetPosition(), c.copied);
    }

    // The second block fails in the target: the failure comes back and the totals tell how far
    // the copy got.
    CComPtr<CBufferStream> source = MakeStream(data);
    CFailingStream failing(2);
    uint64_t read = 0, written = 0;
    EXPECT_EQ(source->CopyTo(&failing, 10000, &read, &written), E_FAIL);
    // Two blocks were read but only the first was accepted, so the totals differ by 4096.
    EXPECT_EQ(read, 8192u);
    EXPECT_EQ(written, 4096u);
    EXPECT_EQ(failing.accepted, data.substr(0, 4096));
    EXPECT_EQ(source->CopyTo(nullptr, 10, &read, &written), E_POINTER);
    // The total still held 8192 from the copy before, so 0 shows that it is reset even when the
    // target is null.
    EXPECT_EQ(read, 0u);
}
