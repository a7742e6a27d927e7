// CHTMLConvertorCallback: the harmless default policy every converter callback derives from:
// reports go nowhere, images and encrypted blocks stay img elements, objects are unwrapped.
#pragma once

#include "markup/IHTMLConvertorCallback.h"

class CHTMLConvertorCallback : public IHTMLConvertorCallback {
public:
    void OnReport(CHTMLConvertor*, int32_t, const std::u16string&) override {}
    ImageAnswer ResolveImage(const std::u16string&) override { return {}; }
    CryptAnswer ResolveCrypt(uint32_t) override { return {}; }
    int32_t ResolveObject(const std::u16string&, std::u16string&, std::u16string&) override {
        return 0;
    }
};
