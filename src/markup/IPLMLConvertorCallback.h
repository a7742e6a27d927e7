// IPLMLConvertorCallback: the receiver of the note-markup-to-HTML converter's element and text
// events.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class CPLMLConvertor;

// The attributes of the element being started, by name (ordinal order); empty for end events.
using CPLMLAttributeMap = std::map<std::u16string, std::u16string>;

class IPLMLConvertorCallback {
public:
    virtual ~IPLMLConvertorCallback() = default;

    // Which events the callback takes over (CPLMLConvertor::kRoute*); asked at the start of
    // every conversion.
    virtual uint32_t GetRouting(CPLMLConvertor* convertor) = 0;
    // Element events; flags carry CPLMLConvertor::kEventEnd and kEventEmpty.
    virtual void OnNote(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                        uint32_t flags) = 0;
    virtual void OnMedia(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                         uint32_t flags) = 0;
    virtual void OnCrypt(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                         uint32_t flags) = 0;
    virtual void OnTodo(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                        uint32_t flags) = 0;
    virtual void OnAnchor(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                          uint32_t flags) = 0;
    virtual void OnBreak(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                         uint32_t flags) = 0;
    virtual void OnRule(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                        uint32_t flags) = 0;
    virtual void OnTable(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                         uint32_t flags) = 0;
    virtual void OnElement(CPLMLConvertor* convertor, const std::u16string& name,
                           const CPLMLAttributeMap& attributes, uint32_t flags) = 0;
    // Character data (decoded) and CDATA text, never empty.
    virtual void OnText(CPLMLConvertor* convertor, const std::u16string& text, uint32_t flags) = 0;
    virtual void OnCDataText(CPLMLConvertor* convertor, const std::u16string& text,
                             uint32_t flags) = 0;
};
