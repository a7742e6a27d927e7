// CPLML2HTML: renders note markup as an XHTML page shaped to convert back: pl-media becomes an
// img whose src is the resource hash, to-do check boxes and encrypted blocks become images with
// the addresses the HTML converter recognises.
#pragma once

#include "markup/IPLML2HTMLCallback.h"
#include "markup/PLMLConvertorCallback.h"

#include <cstdint>

class CPLML2HTML : public CPLMLConvertorCallback {
public:
    // The policy is not owned and may be null.
    explicit CPLML2HTML(IPLML2HTMLCallback* policy) : m_policy(policy) {}

    // Anchors come to OnAnchor.
    uint32_t GetRouting(CPLMLConvertor* convertor) override;
    void OnNote(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                uint32_t flags) override;
    void OnMedia(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                 uint32_t flags) override;
    void OnCrypt(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                 uint32_t flags) override;
    void OnTodo(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                uint32_t flags) override;
    void OnAnchor(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                  uint32_t flags) override;
    void OnText(CPLMLConvertor* convertor, const std::u16string& text, uint32_t flags) override;

private:
    IPLML2HTMLCallback* m_policy;
    uint32_t m_cryptCount = 0;
    uint32_t m_todoCount = 0;
    CPLMLAttributeMap m_crypt;  // attributes of the pl-crypt being converted; empty outside one
    std::u16string m_cryptText; // its cipher text so far
    bool m_inCrypt = false;
};
