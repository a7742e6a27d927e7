// Thin class wrappers of libtidy's document handle and output sink, so the clean-up can hook
// libtidy's reports and output with virtual methods.
#pragma once

#include <tidy/tidy.h>

#include <cstdint>

namespace Tidy {

// Owns one libtidy document and receives its reports through OnMessage.
class Document {
public:
    Document() = default;
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Creates the libtidy document, makes this object its application data and installs the
    // report filter; false when libtidy cannot create one.
    bool Create();
    // The handle; null before Create or when it failed.
    TidyDoc GetHandle() const { return m_doc; }

    // One report of libtidy. True when libtidy should print it itself; the default is false.
    virtual bool OnMessage(TidyReportLevel level, uint32_t line, uint32_t column,
                           const char* message);

private:
    static Bool TIDY_CALL ReportFilter(TidyDoc doc, TidyReportLevel level, uint line, uint col,
                                       ctmbstr message);

    // Every block libtidy allocates for this document, linked so that what it forgets to free
    // (it leaks on some malformed pages) is freed with the document.
    struct Block {
        Block* prev;
        Block* next;
    };
    struct Allocator {
        TidyAllocator base;
        Block blocks{&blocks, &blocks};
    };
    static void* TIDY_CALL Alloc(TidyAllocator* self, size_t size);
    static void* TIDY_CALL Realloc(TidyAllocator* self, void* data, size_t size);
    static void TIDY_CALL Free(TidyAllocator* self, void* data);
    static void TIDY_CALL Panic(TidyAllocator* self, ctmbstr message);

    Allocator m_allocator;
    TidyDoc m_doc = nullptr;
};

// A libtidy output sink whose bytes arrive at PutByte.
class Sink {
public:
    Sink();
    virtual ~Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    TidyOutputSink* Get() { return &m_sink; }
    virtual void PutByte(uint8_t byte) = 0;

private:
    static void TIDY_CALL PutByteThunk(void* sinkData, byte bt);

    TidyOutputSink m_sink;
};

} // namespace Tidy
