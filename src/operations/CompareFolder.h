// The comparison of two folders: every entry found on either side, paired by relative name,
// marked equal, different, only left or only right; the summary and the HTML report.
//
// Names are compared exactly (two names that differ only in case are two entries); the rows
// come in a case-insensitive order. The walk never follows a symbolic link: a link is compared
// by its target text, a folder pair is equal whatever it holds, a file against a folder (or a
// link) is different, and two files are compared by content or by last-write time. A file that
// cannot be read compares as different. Blocking; any thread; stop (may be null) is polled
// between rows and between blocks, and a pair that a stop interrupted is not added.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

enum TKRCompareCode : int { qccSame = 0, qccDiff = 1, qccOnlyLeft = 2, qccOnlyRight = 3 };

struct TKRCompareRow {
    QString Left;  // relative name ("/a.txt", "/sub/b.txt") or empty
    int Code = qccSame;
    QString Right; // relative name or empty
};

// Relative names of a folder's entries ("/name"), a folder followed by its own entries when
// recursive; an unreadable folder contributes nothing.
struct TKRCompareEntry {
    QString Name;
    char Kind = 'f'; // 'f' file, 'd' folder, 'l' link, 'o' other (pipe, device, socket)
    int Error = 0;   // a folder walked into that could not be read: the errno
};
// baseError (may be null) gets the errno when the base folder itself cannot be read, else 0.
std::vector<TKRCompareEntry> CollectCompareEntries(const QString& base, bool recursive, int* baseError = nullptr);

// A folder of one side that could not be read (Name empty for the side's own folder). A folder
// pair of which one could not be read is different, never equal.
struct TKRCompareUnread {
    bool Right = false;
    QString Name;
    int Error = 0;
};

// 0 same content, 1 different (also when either cannot be read), -1 stopped.
int CompareFileContents(const QString& a, const QString& b, const std::atomic<bool>* stop = nullptr);

// progress (may be null) gets rows handled and the total after each row.
std::vector<TKRCompareRow> CompareFolders(const QString& left, const QString& right, bool recursive, bool contents,
                                          const std::atomic<bool>* stop = nullptr,
                                          const std::function<void(int done, int total)>& progress = {},
                                          std::vector<TKRCompareUnread>* unread = nullptr);

QString CompareMarker(int code); // "=", "< >", "<  ", "  >"
QString CompareClass(int code);  // "same", "diff", "onlyleft", "onlyright"
// The counts of the codes 0 to 3 in that order.
std::array<int, 4> CompareCounts(const std::vector<TKRCompareRow>& rows);

// Text with & < > " ' as character references.
QString HtmlEscape(const QString& text);
// The report: UTF-8 with its byte-order mark, CR LF lines; every folder name, file name and
// marker escaped (names shown with their invalid bytes and control characters spelled out).
QByteArray CompareReportHtml(const QString& left, const QString& right, const std::vector<TKRCompareRow>& rows);
