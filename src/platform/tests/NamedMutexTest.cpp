// Named mutexes as single-instance guards: held in this and other processes, released by close
// and by the death of the holder, and the rules for names.
#include "platform/NamedMutex.h"

#include "ChildProcess.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string UniqueName() {
    static int counter = 0;
    std::string s = "mutex-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    return std::u16string(s.begin(), s.end());
}

// 0 when the child found the mutex free, 1 when it found it held.
int ChildSees(const std::u16string& name) {
    return testing_child::Wait(testing_child::Fork([&] {
        HANDLE h = CreateMutex(nullptr, false, name.c_str());
        return h == INVALID_HANDLE_VALUE ? 2 : GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
    }));
}

} // namespace

TEST(NamedMutex, HeldUntilClosedOrTheHolderDies) {
    std::u16string name = UniqueName();
    HANDLE first = CreateMutex(nullptr, false, name.c_str());
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutex(nullptr, false, name.c_str());
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ChildSees(name), 1);
    CloseHandle(second);
    EXPECT_EQ(ChildSees(name), 1);
    CloseHandle(first);
    EXPECT_EQ(ChildSees(name), 0);

    // A holder killed without closing leaves nothing behind.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = testing_child::Fork([&] {
        HANDLE h = CreateMutex(nullptr, false, name.c_str());
        char byte = h != INVALID_HANDLE_VALUE && GetLastError() == ERROR_SUCCESS;
        (void)!write(ready[1], &byte, 1);
        pause();
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1);
    HANDLE blocked = CreateMutex(nullptr, false, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(blocked);
    testing_child::Kill(holder);
    HANDLE after = CreateMutex(nullptr, false, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(after);
    close(ready[0]);
    close(ready[1]);
}

TEST(NamedMutex, BadNames) {
    EXPECT_EQ(CreateMutex(nullptr, false, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    for (const char16_t* name : {u"", u"a/b", u"a\\b"}) {
        EXPECT_EQ(CreateMutex(nullptr, false, name), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
}
