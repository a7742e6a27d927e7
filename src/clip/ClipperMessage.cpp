// The clip message keeps its own copy of the bytes it was handed.
#include "clip/ClipperMessage.h"

CClipperMessage::CClipperMessage(uint32_t sender, const void* data, uint32_t count, uint32_t tag)
    : m_sender(sender), m_tag(tag) {
    if (data && count > 0) {
        m_data.Assign(data, count);
    }
}
