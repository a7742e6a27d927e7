// CClipperMessage: one clip handed to the service, from its arrival as a data-copy message to
// its conversion: the sender's window, a private copy of the PLCE bytes and the sender's tag.
#pragma once

#include "base/Buffer.h"

#include <cstdint>

class CClipperMessage {
public:
    // Copies the bytes at once (the sender's memory is only valid during the data-copy call).
    // Null data or a count of 0 gives an empty message, as does a copy that cannot be made;
    // an empty message never passes validation.
    CClipperMessage(uint32_t sender, const void* data, uint32_t count, uint32_t tag);
    virtual ~CClipperMessage() = default;
    CClipperMessage(const CClipperMessage&) = delete;
    CClipperMessage& operator=(const CClipperMessage&) = delete;

    // Copies the bytes into out (replacing its contents); false, out unchanged, when out
    // cannot grow.
    bool GetData(CBuffer& out) const { return out.Assign(m_data); }
    // The bytes themselves, for reading without a copy.
    const CBuffer& GetBuffer() const { return m_data; }
    // The sender's number; non-zero means the notes are added without asking the user.
    uint32_t GetTag() const { return m_tag; }
    // The window that sent the message (a placement hint for what the pipeline shows).
    uint32_t GetSender() const { return m_sender; }

private:
    uint32_t m_sender;
    CBuffer m_data;
    uint32_t m_tag;
};
