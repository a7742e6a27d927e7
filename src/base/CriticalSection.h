// A recursive lock for one process, and the scoped lock that holds it.
#pragma once

#include <pthread.h>

class CCriticalSection {
public:
    CCriticalSection() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        // The owning thread may enter again, as it may a Windows critical section.
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~CCriticalSection() { pthread_mutex_destroy(&m_mutex); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter() { pthread_mutex_lock(&m_mutex); }
    // True when the section was entered without waiting.
    bool TryEnter() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void Leave() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

// Enters the section on construction and leaves it on destruction, also when a terminated
// thread unwinds.
class CCriticalSectionLock {
public:
    explicit CCriticalSectionLock(CCriticalSection& section) : m_section(&section) {
        m_section->Enter();
    }
    ~CCriticalSectionLock() { m_section->Leave(); }
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

private:
    CCriticalSection* m_section;
};
