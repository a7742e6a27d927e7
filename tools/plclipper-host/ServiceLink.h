// How the host reaches the clip service: a clip message handed to its window "PLClipperWindow"
// as a data-copy message, and one request message on its request pipe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

enum class SendStatus {
    Queued,     // the service took the clip
    Refused,    // the service answered 0: it could not take the clip
    NotRunning, // no service window in this session
    Failed,     // the service did not answer in time, or the connection broke
};

class IServiceLink {
public:
    virtual ~IServiceLink() = default;
    // Hands a clip message with the sender's tag to the service window.
    virtual SendStatus SendClip(std::string_view message, uint32_t tag) = 0;
    // Sends one request on the request pipe and reads its response into response; NotRunning
    // when there is no pipe, Failed when no whole response came, Queued when one did.
    virtual SendStatus Request(std::string_view request, std::string& response) = 0;
};

// The link through the session folder's sockets, as the service's platform layer lays them out.
class CServiceLink : public IServiceLink {
public:
    SendStatus SendClip(std::string_view message, uint32_t tag) override;
    SendStatus Request(std::string_view request, std::string& response) override;
};

} // namespace host
