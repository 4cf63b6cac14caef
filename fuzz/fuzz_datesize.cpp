// File times and sizes as the lists and dialogs show them, over the whole 64-bit range, and the
// date and time pictures a user or a language file supplies.
#include "FuzzSupport.h"

#include "controls/KRDateSizeText.h"
#include "platform/Win32.h"
#include "shell/KRShellUtils.h"

#include <QDate>
#include <QLocale>

#include <cstring>

namespace {

template <typename T>
T Take(const uint8_t*& data, size_t& size)
{
    T v{};
    const size_t n = std::min(size, sizeof v);
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto time = Take<std::int64_t>(data, size);
    const auto sec = Take<std::int64_t>(data, size);
    const auto bytes = Take<std::uint64_t>(data, size);
    const auto format = Take<std::uint8_t>(data, size);
    const QString picture = fuzz::Utf16(data, size);
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    static const QDate today(2026, 6, 15);

    (void)FileTimeToUnix(time);
    (void)UnixToFileTime(sec, std::int64_t(bytes % 1000000000));
    (void)FileTimeToLocal(time);
    (void)FormatFileDate(time, format & 1, picture, today, nullptr, locale);
    (void)FormatFileTime(time, picture, locale);
    (void)quaneShell::FormatFileTime(time, int(format % 3));
    (void)WinPictureToQt(picture, FileTimeToLocal(time), locale);
    (void)FillDayCount(picture, int(format));

    (void)SizeToAutoStr(bytes, locale);
    (void)SizeToFormatStr(bytes, int(format % 6), format & 8, locale);
    (void)ByteSizeToStr(bytes, locale);
    return 0;
}
