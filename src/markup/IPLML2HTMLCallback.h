// IPLML2HTMLCallback: the policy of CPLML2HTML, which may render single elements itself.
#pragma once

#include "markup/IPLMLConvertorCallback.h"

#include <cstdint>
#include <string>

class IPLML2HTMLCallback {
public:
    virtual ~IPLML2HTMLCallback() = default;
    // Each returns true when it has put the HTML for the element in html, which is then written
    // instead of the default rendering.
    virtual bool OverrideHead(const CPLMLAttributeMap& note, std::u16string& html) = 0;
    virtual bool OverrideMedia(const CPLMLAttributeMap& media, std::u16string& html) = 0;
    // number is the to-do's number (from 1); a changed number is where later to-dos count on.
    virtual bool OverrideTodo(const CPLMLAttributeMap& todo, std::u16string& html, uint32_t& number,
                              bool checked) = 0;
    // number is the block's number (from 1); a changed number is where later blocks count on.
    virtual bool OverrideCrypt(const CPLMLAttributeMap& crypt, std::u16string& html,
                               uint32_t& number, const std::u16string& cipherText) = 0;
    virtual bool OverrideAnchor(const CPLMLAttributeMap& anchor, std::u16string& html) = 0;
};
