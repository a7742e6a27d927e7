// CPLMLConvertorCallback: the do-nothing default of IPLMLConvertorCallback that every
// note-markup-to-HTML policy derives from.
#pragma once

#include "markup/IPLMLConvertorCallback.h"

// Routes nothing and ignores every event: with it the converter writes only the generic markup.
class CPLMLConvertorCallback : public IPLMLConvertorCallback {
public:
    uint32_t GetRouting(CPLMLConvertor*) override { return 0; }
    void OnNote(CPLMLConvertor*, const CPLMLAttributeMap&, uint32_t) override {}
    void OnMedia(CPLMLConvertor*, const CPLMLAttributeMap&, uint32_t) override {}
    void OnCrypt(CPLMLConvertor*, const CPLMLAttributeMap&, uint32_t) override {}
    void OnTodo(CPLMLConvertor*, const CPLMLAttributeMap&, uint32_t) override {}
    void OnAnchor(CPLMLConvertor*, const CPLMLAttributeMap&, uint32_t) override {}
    void OnBreak(CPLMLConvertor*, const CPLMLAttributeMap&, uint32_t) override {}
    void OnRule(CPLMLConvertor*, const CPLMLAttributeMap&, uint32_t) override {}
    void OnTable(CPLMLConvertor*, const CPLMLAttributeMap&, uint32_t) override {}
    void OnElement(CPLMLConvertor*, const std::u16string&, const CPLMLAttributeMap&,
                   uint32_t) override {}
    void OnText(CPLMLConvertor*, const std::u16string&, uint32_t) override {}
    void OnCDataText(CPLMLConvertor*, const std::u16string&, uint32_t) override {}
};
