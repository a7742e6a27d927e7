// CHostSession: answers the extension's messages, one JSON text at a time: clips (whole or in
// parts joined here) become clip messages for the service, tag and notebook lists come from the
// service's request pipe. Nothing a message names is run, opened or written.
#pragma once

#include "ServiceLink.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The largest clip accepted, joined from its parts.
inline constexpr uint64_t kMaxClipTotal = 128ull * 1024 * 1024;

class CHostSession {
public:
    explicit CHostSession(IServiceLink& link) : m_link(link) {}

    // The JSON answer to one message; empty when the message is a part that is not the last.
    // Every refused message gets an answer with ok false, an error code and a message.
    std::string Handle(std::string_view message);

    // The answer to a message the framing refused (ok false, code "bad-frame").
    static std::string FrameError(std::string_view why);

private:
    struct Parts {
        bool active = false;
        int64_t id = 0;
        uint32_t next = 0;
        uint32_t count = 0;
        std::string joined;
    };

    IServiceLink& m_link;
    Parts m_parts;
};

} // namespace host
