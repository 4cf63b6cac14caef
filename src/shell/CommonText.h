// Small text functions shared by the settings, the preferences, the main window, the panels,
// the rename rules and the network code: number and size parsing, trimming, splitting of command
// lines and texts, case-insensitive replacement, the last path component and the program-folder
// macros of stored program paths. None keeps state, shows anything or takes a lock.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// The decimal number of the text (leading blanks and one sign allowed, digits up to the first
// other character), or def when there are no digits or the number does not fit an int.
int StrToIntDef(const QString& text, int def);
// Removes leading and trailing blanks (spaces only, not tabs) in place; returns the text.
QString& TrimSpaces(QString& text);
// Removes trailing blanks (spaces only) in place; returns the text.
QString& TrimRightSpaces(QString& text);
bool IsDigitChar(QChar c);

// Splits a command line into the program and the rest: a leading double quote makes the program
// the text up to the next double quote, otherwise the program ends at the first blank; both parts
// are trimmed. Without the closing quote or a blank the whole text (after an opening quote) is the
// program and there are no arguments. Either output may be null.
void SplitCommandLine(const QString& command, QString* program, QString* arguments);

// Splits a parameter text into an argument list: blanks and tabs separate; double quotes group
// (and are removed), with \" and \\ as the only escapes inside them; every other character,
// backslashes and single quotes outside double quotes included, stands for itself, so "$", ";",
// "*" or "|" mean nothing. This is the quoting the command strings of the function keys and the
// toolbar use. An unclosed quote gives false, an empty list and the reason in *error; nothing is
// guessed.
bool ParseCommandArguments(const QString& text, QStringList& arguments, QString* error = nullptr);

// The text with every occurrence of find (compared without case) replaced; the scan goes on after
// each replaced occurrence, so overlapping occurrences are replaced once. An empty find text leaves
// the text unchanged. The result has no length limit.
QString ReplaceAllTextI(const QString& text, const QString& find, const QString& replacement);

// Bytes of a size text: the whole number (with its sign) before the first blank or letter,
// times 2^30, 2^20 or 1024 when "GB", "MB" or "KB" (any case) stands anywhere in the text's
// first 63 characters: "10 MB" is 10485760, "1.5 GB" 1073741824 (the number ends at the "."),
// "-1 KB" -1024. 0 for a text that is no number and for a size beyond the 64-bit range; callers
// take a size of 0 or less as none.
std::int64_t ParseSizeText(const QString& text);

// Cuts the text at every separator; every piece, empty ones included, is added in order ("a;b;"
// gives "a", "b" and ""; "" gives one empty piece). The list is cleared first.
void SplitText(const QString& text, QChar separator, QStringList& list);

// Cuts the text at CR LF, LF or CR; every piece is kept, so "a\n" gives "a" and "". Any text
// splits, unpaired surrogates and other malformed UTF-16 included.
QStringList SplitLineBreaks(const QString& text);

// The text after the last "/" that is not its final character: "/a/b/" gives "b/", "/pub/x"
// gives "x", a text without "/" is returned whole.
QString LastPathComponent(const QString& path);

// Replaces every "$(PROGRAMDIR)" by the program's folder (no trailing "/") and then every
// "$(PROGRAMDRIVE)" by the root of that folder with a trailing "/" ("/" when the program lives on
// the root file system). Both are matched with case.
QString ExpandProgramMacros(const QString& text);
// The same for a given program folder.
QString ExpandProgramMacros(const QString& text, const QString& programDir);
