// IHTMLConvertorCallback: what the HTML converter asks of its user for what the markup alone
// cannot decide (what an image or object refers to) and where its diagnostics go.
#pragma once

#include <cstdint>
#include <string>

class CHTMLConvertor;

class IHTMLConvertorCallback {
public:
    // Kinds of OnReport.
    enum : int32_t { kReportCleanup = 0, kReportValidation = 1 };
    // Answers of ResolveImage and ResolveCrypt.
    enum : int32_t { kRemove = 0, kKeep = 1, kReplace = 2 };
    // The one answer of ResolveObject that converts the object; any other unwraps it.
    enum : int32_t { kObjectReplace = 1 };

    // What ResolveImage answers: the action, and for kReplace the resource's hash and type.
    struct ImageAnswer {
        int32_t action = kKeep;
        std::u16string hash;
        std::u16string type;
    };
    // What ResolveCrypt answers: the action, and for kReplace what the pl-crypt carries.
    struct CryptAnswer {
        int32_t action = kKeep;
        std::u16string cipherText;
        std::u16string hint;
        std::u16string cipher;
        std::u16string length;
    };

    virtual ~IHTMLConvertorCallback() = default;

    // One diagnostic of the clean-up (kind 0) or of validation (kind 1).
    virtual void OnReport(CHTMLConvertor* convertor, int32_t kind,
                          const std::u16string& message) = 0;
    // url is absolute when the page had a base; 0 removes the image, 1 keeps it as img, 2 turns
    // it into pl-media with hash and type.
    virtual ImageAnswer ResolveImage(const std::u16string& url) = 0;
    // An encrypted block by number: 0 removes it, 1 keeps the img, 2 turns it into pl-crypt.
    virtual CryptAnswer ResolveCrypt(uint32_t block) = 0;
    // An object's data URL and type attribute (type in and out): 1 turns it into pl-media,
    // anything else unwraps it.
    virtual int32_t ResolveObject(const std::u16string& url, std::u16string& hash,
                                  std::u16string& type) = 0;
};
