// An event object: manual or automatic reset, unnamed in this process or named for all
// processes of the user.
//
// A named event is a POSIX shared-memory object "/pennloft-<uid>-<NAME>" (mode 0600) holding a
// process-shared robust mutex, the signalled flag and a wake-up word that waiters sleep on.
// Each process that has the event open holds a shared lock on the object; the last one to
// close it removes it, and an object that nobody holds (its creator crashed) is initialised
// afresh by the next Create, as a Windows event would be after its last handle went away.
// Creation and removal are serialised by "events.lock" in the session folder. An object of
// that name owned by another user or open to others is refused.
#pragma once

#include <cstdint>
#include <memory>

namespace pl::detail {
class EventObject;
}

class CEvent {
public:
    // With create set, an unnamed automatic-reset event, not signalled, is made at once.
    explicit CEvent(bool create = false);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;
    CEvent(CEvent&& other) noexcept;
    // Closes the event held, then takes the other's.
    CEvent& operator=(CEvent&& other) noexcept;

    // Closes any event held, then creates the event; name may be null for an unnamed one. An
    // existing named event is opened with its own reset mode and state, and the last error is
    // then ERROR_ALREADY_EXISTS (else ERROR_SUCCESS). False, with the last error set, for a
    // name that is empty, holds "/" or is longer than 200 bytes (ERROR_INVALID_NAME), a
    // refused object (ERROR_ACCESS_DENIED) or a system failure.
    bool Create(const char16_t* name, bool manualReset, bool initiallySignalled);
    // Signals the event: a manual-reset event releases every waiter and stays signalled until
    // Reset; an automatic-reset event releases one waiter and stays signalled until one waits.
    // False without an event.
    bool Set();
    // Makes the event non-signalled; false without an event.
    bool Reset();
    // True only when the event was signalled within the time (0xFFFFFFFF: no limit); takes the
    // signal of an automatic-reset event. False without an event or on time-out. A thread
    // blocked here can be ended by CThread::Terminate.
    bool Wait(uint32_t milliseconds);
    void Close();

    bool IsValid() const { return m_handle != nullptr; }

private:
    std::unique_ptr<pl::detail::EventObject> m_handle;
};
