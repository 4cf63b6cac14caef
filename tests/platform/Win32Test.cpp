/*
 * Checks the conversions between Unix and Win32 conventions: errno to error code, error code to
 * message text, Unix time to 64-bit file time and back, and colour packing. The tests share no
 * state and compare fixed inputs with expected results. The time tests pin down two rules,
 * rounding down before the epoch and clamping at the ends of the range.
 */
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
    // Second -1 plus 500000000 ns is half a second before the epoch, which truncation would turn
    // into 0.
    EXPECT_EQ(FileTimeToUnix(UnixToFileTime(-1, 500000000)), -1); // floor, not toward zero
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412);
}

TEST(Win32, FileTimesConvertOverTheWholeRange)
{
    constexpr std::int64_t kMax = INT64_MAX, kMin = INT64_MIN;
    constexpr std::int64_t kEpochSecs = FILETIME_UNIX_EPOCH / FILETIME_TICKS_PER_SECOND;
    // Seconds beyond the file-time range (tmpfs stores any) saturate at its ends.
    struct {
        // The last row is the largest whole second that still fits, so its result is exact and
        // stays below the clamped kMax.
        std::int64_t sec, nsec;
        FILETIME64 ft;
    } toFileTime[] = {
        {kMax, 999999999, kMax},
        {kMin, 0, kMin},
        {std::int64_t(1) << 62, 0, kMax},
        {-(std::int64_t(1) << 62), 0, kMin},
        {(kMax - FILETIME_UNIX_EPOCH) / FILETIME_TICKS_PER_SECOND, 0,
         FILETIME_UNIX_EPOCH + (kMax - FILETIME_UNIX_EPOCH) / FILETIME_TICKS_PER_SECOND * FILETIME_TICKS_PER_SECOND},
    };
    for (const auto& c : toFileTime)
        EXPECT_EQ(UnixToFileTime(c.sec, c.nsec), c.ft) << c.sec;
    // Every file time has its second and millisecond, rounded down.
    struct {
        // The expected values divide first and take the epoch off afterwards, since kMin minus the
        // epoch would overflow. Division truncates toward zero, so the kMin row subtracts one more
        // to get the floor.
        FILETIME64 ft;
        std::int64_t sec, msec;
    } fromFileTime[] = {
        {kMax, kMax / FILETIME_TICKS_PER_SECOND - kEpochSecs, kMax / 10000 - kEpochSecs * 1000},
        {kMin, kMin / FILETIME_TICKS_PER_SECOND - 1 - kEpochSecs, kMin / 10000 - 1 - kEpochSecs * 1000},
        {FILETIME_UNIX_EPOCH - 1, -1, -1},
        {FILETIME_UNIX_EPOCH + 10000, 0, 1},
    };
    for (const auto& c : fromFileTime) {
        EXPECT_EQ(FileTimeToUnix(c.ft), c.sec) << c.ft;
        EXPECT_EQ(FileTimeToUnixMSecs(c.ft), c.msec) << c.ft;
    }
    EXPECT_EQ(GetGValue(RGB(0x12, 0x34, 0x56)), 0x34);
}
