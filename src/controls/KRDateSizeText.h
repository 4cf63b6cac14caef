// The size, date and time texts of the file list: pure functions, so that the column fitting
// measures exactly what the painting draws and tests can pin every case.
#pragma once

#include "platform/Win32.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <cstdint>
#include <functional>

enum TKRFileSizeFormat { qfsfAuto = 0, qfsfBytes = 1, qfsfKB = 2, qfsfMB = 3, qfsfGB = 4 };

// Looks a word up by key with its English default (the language manager's lookup).
using TKRTextLookup = std::function<QString(const QString& key, const QString& defaultText)>;

// Three significant digits, cut rather than rounded: "1023", "1.00 KB", "9.99 KB", "999 KB",
// "0.97 MB".  Exact for every 64-bit size (integer arithmetic).
QString SizeToAutoStr(std::uint64_t size, const QLocale& locale = QLocale::system());

// The size text of a format; an unknown format gives an empty text.  Bytes are formatted as
// integers, so sizes above 2^53 stay exact; KB/MB/GB are rounded to two decimals.
QString SizeToFormatStr(std::uint64_t size, int format, bool useSizeComma,
                        const QLocale& locale = QLocale::system());

// A drive's free space in the style of the system byte-size formatter: "999 bytes",
// "1.50 KB", "12.3 GB" (three significant digits, cut).
QString ByteSizeToStr(std::uint64_t size, const QLocale& locale = QLocale::system());

// Age of a date in calendar days up to today: -1 when it lies after today.
int CompareDays(const QDate& date, const QDate& today);

// Replaces the first "%d" of a translated text with n; every other "%" stays literal, so a
// translation holding "%s" or several "%d" cannot misbehave.
QString FillDayCount(const QString& text, int n);

// Turns a Windows date or time picture (d dd ddd dddd M MM MMM MMMM y yy yyyy gg, h hh H HH
// m mm s ss t tt, literals in '...') into a Qt format for that moment.  Qt has no 12-hour
// field without an AM/PM marker, no one-letter marker and no one-digit year, so those are
// rendered for `moment`
// and put in as quoted literals.  Qt's own letters outside pictures are quoted.
QString WinPictureToQt(const QString& picture, const QDateTime& moment, const QLocale& locale = QLocale::system());

// Local calendar date and time of a UTC file time.
QDateTime FileTimeToLocal(FILETIME64 ft);

// A file time of 0 is unknown: both texts below are empty for it.
// The DATEMODIFIED date text: an age word (TODAY, YESTERDAY, DATEAGE for 2..30 days) when
// useDateAge is on and the translation is not empty, else the date in the picture (an empty
// picture gives the locale's short date).
QString FormatFileDate(FILETIME64 ft, bool useDateAge, const QString& datePicture, const QDate& today,
                       const TKRTextLookup& lookup, const QLocale& locale = QLocale::system());
// The time-of-day text in the picture (an empty picture gives the locale's short time).
QString FormatFileTime(FILETIME64 ft, const QString& timePicture, const QLocale& locale = QLocale::system());
