// Answers one request message of the request protocol: parses it, signs in when the request
// needs the main application, runs the request's handler from the table of requests and
// leaves the response (or the error response) in place of the request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CAppSession;
class CBuffer;
class IRequestProcessorCallback;

class CRequestDispatcher {
public:
    // Neither is owned; callback may be null (requests that need a sign-in then fail with
    // LoginFailure unless the session is already signed in).
    CRequestDispatcher(CAppSession& session, IRequestProcessorCallback* callback)
        : m_session(&session), m_callback(callback) {}

    // Replaces the request in buffer (UTF-8) with the response. Never fails: every problem is
    // answered with an error response.
    void Process(CBuffer& buffer);

private:
    CAppSession* m_session;
    IRequestProcessorCallback* m_callback;
};

// The error response of a code, with details when not empty, written into buffer (replacing
// its contents); problems, when given, become problem elements.
void WriteErrorResponse(CBuffer& buffer, uint32_t code, std::u16string_view details,
                        const std::vector<std::u16string>* problems = nullptr);
