// The element dispatch table of the note-markup-to-HTML converter: the eight element names that
// have their own callback routine, indexed by name hash.
#pragma once

#include "markup/IPLMLConvertorCallback.h"
#include "markup/PLMLConvertor.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace detail {

using PLMLElementRoutine = void (IPLMLConvertorCallback::*)(CPLMLConvertor*,
                                                            const CPLMLAttributeMap&, uint32_t);

// What happens to an element whose routing bit is clear.
enum class PLMLFallback : uint8_t {
    None,      // always routed to the callback
    Element,   // the generic writer, start and end
    StartOnly, // the generic writer for the start; the end is not written
};

struct PLMLDispatchEntry {
    std::u16string_view name;
    PLMLElementRoutine routine;
    uint32_t routingBit; // 0: the element always goes to the callback
    PLMLFallback fallback;
};

inline constexpr std::array<PLMLDispatchEntry, 8> kPLMLDispatch{{
    {u"pl-note", &IPLMLConvertorCallback::OnNote, 0, PLMLFallback::None},
    {u"pl-media", &IPLMLConvertorCallback::OnMedia, 0, PLMLFallback::None},
    {u"pl-crypt", &IPLMLConvertorCallback::OnCrypt, 0, PLMLFallback::None},
    {u"pl-todo", &IPLMLConvertorCallback::OnTodo, 0, PLMLFallback::None},
    {u"a", &IPLMLConvertorCallback::OnAnchor, CPLMLConvertor::kRouteAnchor, PLMLFallback::Element},
    {u"br", &IPLMLConvertorCallback::OnBreak, CPLMLConvertor::kRouteBreak, PLMLFallback::StartOnly},
    {u"hr", &IPLMLConvertorCallback::OnRule, CPLMLConvertor::kRouteRule, PLMLFallback::StartOnly},
    {u"table", &IPLMLConvertorCallback::OnTable, CPLMLConvertor::kRouteTable,
     PLMLFallback::Element},
}};

inline constexpr uint32_t kPLMLDispatchBuckets = 17;

// 32-bit FNV-1 over the low bytes of the name's code units, as the tag table hashes names.
constexpr uint32_t PLMLNameHash(std::u16string_view name) {
    uint32_t hash = 0x811C9DC5u;
    for (char16_t ch : name) {
        hash = (hash * 16777619u) ^ uint32_t(ch & 0xFF);
    }
    return hash;
}

// Buckets with chains of entry positions (-1 ends a chain); a new entry goes to the head of its
// chain unless an equal name is already there.
struct PLMLDispatchIndex {
    std::array<int8_t, kPLMLDispatchBuckets> head{};
    std::array<int8_t, kPLMLDispatch.size()> next{};
    std::array<uint32_t, kPLMLDispatch.size()> hash{};
};

constexpr PLMLDispatchIndex BuildPLMLDispatchIndex() {
    PLMLDispatchIndex index;
    index.head.fill(-1);
    index.next.fill(-1);
    for (size_t i = 0; i < kPLMLDispatch.size(); ++i) {
        uint32_t hash = PLMLNameHash(kPLMLDispatch[i].name);
        index.hash[i] = hash;
        uint32_t bucket = hash % kPLMLDispatchBuckets;
        bool present = false;
        for (int8_t at = index.head[bucket]; at >= 0; at = index.next[size_t(at)]) {
            present = present || (index.hash[size_t(at)] == hash &&
                                  kPLMLDispatch[size_t(at)].name == kPLMLDispatch[i].name);
        }
        if (!present) {
            index.next[i] = index.head[bucket];
            index.head[bucket] = int8_t(i);
        }
    }
    return index;
}

inline constexpr PLMLDispatchIndex kPLMLDispatchIndex = BuildPLMLDispatchIndex();

// The entry of an element name (exact comparison), or null.
constexpr const PLMLDispatchEntry* FindPLMLDispatch(std::u16string_view name) {
    uint32_t hash = PLMLNameHash(name);
    for (int8_t at = kPLMLDispatchIndex.head[hash % kPLMLDispatchBuckets]; at >= 0;
         at = kPLMLDispatchIndex.next[size_t(at)]) {
        if (kPLMLDispatchIndex.hash[size_t(at)] == hash && kPLMLDispatch[size_t(at)].name == name) {
            return &kPLMLDispatch[size_t(at)];
        }
    }
    return nullptr;
}

constexpr bool EveryDispatchNameIsFound() {
    for (const auto& entry : kPLMLDispatch) {
        if (FindPLMLDispatch(entry.name) != &entry) {
            return false;
        }
    }
    return FindPLMLDispatch(u"p") == nullptr && FindPLMLDispatch(u"A") == nullptr;
}
static_assert(EveryDispatchNameIsFound(), "every dispatch name must be reachable by its hash");

} // namespace detail
