// CXMLPInstr: a processing instruction, with its target and (possibly empty) data.
#pragma once

#include "base/Buffer.h"
#include "xml/XMLNode.h"

#include <string>
#include <string_view>

// Keeps target and data apart, so that AddPInstr and Clone construct the node first and then fill
// the data, discarding the node if that fails.
class CXMLPInstr final : public CXMLNode {
public:
    explicit CXMLPInstr(std::u16string_view target = {}) : m_target(target) {}

    using CXMLNode::AsPInstr;
    // Hides the base's const overload too, hence the using-declaration.
    CXMLPInstr* AsPInstr() override { return this; }
    CXMLNode* Clone() const override;
    bool WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const override;
    bool WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const override;

    const std::u16string& GetTarget() const { return m_target; }
    // Not checked against IsXmlName; exhausted memory throws std::bad_alloc here, whereas SetData
    // returns false.
    void SetTarget(std::u16string_view target) { m_target.assign(target); }
    std::u16string_view GetData() const { return m_data.GetTextView(); }
    CBuffer& GetDataBuffer() { return m_data; }
    // false (data unchanged) when memory runs out.
    bool SetData(std::u16string_view data) { return m_data.SetText(data); }

private:
    // No text trails the object, so its own size is the whole block.
    size_t GetBlockSize() const override { return sizeof(*this); }

    std::u16string m_target;
    CBuffer m_data;
};
