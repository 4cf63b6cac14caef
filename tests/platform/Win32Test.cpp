#include "platform/Win32.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cerrno>

TEST(Win32, ErrnoMapsToTheCodesTheProgramReportsOn)
{
    struct { int err; DWORD code; } cases[] = {
        {0, ERROR_SUCCESS}, {ENOENT, ERROR_FILE_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_ALREADY_EXISTS}, {ENOSPC, ERROR_DISK_FULL}, {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {EROFS, ERROR_WRITE_PROTECT},
        {EXDEV, ERROR_NOT_SAME_DEVICE}, {ECANCELED, ERROR_CANCELLED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrnoToWin32(c.err), c.code) << "errno " << c.err;
}

TEST(Win32, UnknownCodeGetsTheFallbackTextWithItsNumber)
{
    EXPECT_EQ(Win32ErrorText(99999), QStringLiteral("Unknown error occurred. Error number: 99999"));
    EXPECT_EQ(Win32ErrorText(ERROR_DISK_FULL), QStringLiteral("There is not enough space on the disk."));
}

TEST(Win32, FileTimeRoundTripsUnixTime)
{
    EXPECT_EQ(UnixToFileTime(0), FILETIME_UNIX_EPOCH);
    for (std::int64_t t : {std::int64_t(0), std::int64_t(1), std::int64_t(1700000000), std::int64_t(-1), std::int64_t(-86401)})
        EXPECT_EQ(FileTimeToUnix(UnixToFileTime(t)), t) << t;
    EXPECT_EQ(FileTimeToUnix(UnixToFileTime(-1, 500000000)), -1); // floor, not toward zero
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412);
    EXPECT_EQ(GetGValue(RGB(0x12, 0x34, 0x56)), 0x34);
}
