// CHTMLConvertorCallback: the harmless default policy every converter callback derives from:
// reports go nowhere, images and encrypted blocks stay img elements, objects are unwrapped.
#pragma once

#include "markup/IHTMLConvertorCallback.h"

class CHTMLConvertorCallback : public IHTMLConvertorCallback {
public:
    void OnReport(CHTMLConvertor*, int32_t, const std::u16string&) override {}
    int32_t ResolveImage(const std::u16string&, std::u16string&, std::u16string&) override {
        return kKeep;
    }
    int32_t ResolveCrypt(uint32_t, std::u16string&, std::u16string&, std::u16string&,
                         std::u16string&) override {
        return kKeep;
    }
    int32_t ResolveObject(const std::u16string&, std::u16string&, std::u16string&) override {
        return 0;
    }
};
