// CHostSession: answers the extension's messages, one JSON text at a time: clips (whole or in
// parts joined here, their images in messages of their own before them) become clip messages
// for the service, tag and notebook lists come from the service's request pipe. Nothing a
// message names is run, opened or written.
#pragma once

#include "ServiceLink.h"

#include "clip/ClipMessageBuilder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class parser;
}

namespace host {

// The largest clip accepted: its parts joined, or its image messages and the clip together.
inline constexpr uint64_t kMaxClipTotal = 128ull * 1024 * 1024;
// The most images one clip may bring.
inline constexpr size_t kMaxClipResources = 1000;

class CHostSession {
public:
    explicit CHostSession(IServiceLink& link);
    ~CHostSession();

    // The JSON answer to one message; empty when the message is a part that is not the last, an
    // image of a clip still to come, or belongs to a clip already refused. Every refused message
    // gets an answer with ok false, an error code and a message. A message read with
    // ReadFrame is parsed where it lies (the frame leaves room after it); any other is copied.
    std::string Handle(const std::string& message);

    // The answer to a message the framing refused (ok false, code "bad-frame").
    static std::string FrameError(std::string_view why);

    // The clip whose parts are being joined.
    struct Parts {
        bool active = false;
        int64_t id = 0;
        uint32_t next = 0;
        uint32_t count = 0;
        std::string joined;
    };

    // The images that came for the clip with this id, before the clip itself.
    struct Resources {
        bool active = false;
        int64_t id = 0;
        bool refused = false; // one was refused and answered: the rest of the clip is dropped
        uint64_t size = 0;    // of their messages' texts, toward kMaxClipTotal
        std::vector<SClipResource> list;
    };

private:
    IServiceLink& m_link;
    std::unique_ptr<simdjson::dom::parser> m_parser;
    Parts m_parts;
    Resources m_resources;
};

} // namespace host
