// Thread-local last error, errno mapping and error texts.
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Checks that the last error belongs to one thread, that errno values turn into Windows error
// numbers, and that both kinds of number have readable texts. ErrorFromErrno only translates the
// value it is given, while SetLastErrorFromErrno reads errno, stores the result as the last error
// and returns it as well.
TEST(LastError, IsPerThread) {
    SetLastError(ERROR_DISK_FULL);
    // Starts as 1 because ERROR_SUCCESS is 0: the check below passes only if the other thread
    // really read a fresh value.
    uint32_t seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_NOT_READY);
    });
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST(LastError, ErrnoMapping) {
    struct Case {
        int err;
        uint32_t code;
    };
    const Case cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {ENOSPC, ERROR_DISK_FULL},
        {EPIPE, ERROR_BROKEN_PIPE},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ECHILD, ERRNO_ERROR_BIT | ECHILD},
    };
    // ECHILD stands for values without a Windows number, which keep their errno number with
    // ERRNO_ERROR_BIT added.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorFromErrno(c.err), c.code) << c.err;

    errno = ENOSPC;
    EXPECT_EQ(SetLastErrorFromErrno(), ERROR_DISK_FULL);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST(LastError, Texts) {
    // Every listed number has its own text, distinct from the fallback.
    const uint32_t listed[] = {ERROR_FILE_NOT_FOUND, ERROR_ALREADY_EXISTS,      ERROR_NOT_READY,
                               ERROR_PIPE_CONNECTED, ERROR_DISK_FULL,           ERROR_BAD_PATHNAME,
                               ERROR_BROKEN_PIPE,    ERROR_CLASS_DOES_NOT_EXIST};
    for (uint32_t code : listed) {
        std::u16string text = GetErrorText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(u"Unknown error"), std::u16string::npos) << code;
    }
    EXPECT_EQ(GetErrorText(ERROR_FILE_NOT_FOUND), u"The file was not found.");

    // errno values without a Windows number read as the system's own text.
    std::u16string errnoText = GetErrorText(ErrorFromErrno(ECHILD));
    std::string expected = strerror(ECHILD);
    // Compares only the beginning, so GetErrorText may add something after the system's text.
    EXPECT_EQ(errnoText.substr(0, expected.size()),
              std::u16string(expected.begin(), expected.end()));

    EXPECT_EQ(GetErrorText(0xDEADBEEF), u"Unknown error 0xDEADBEEF.");
}
