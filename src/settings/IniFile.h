// Line-based text files of the settings folder: reading in whatever encoding a user or an older
// version left behind, writing atomically as UTF-16LE with a byte-order mark, and the
// "name=value" and "key=value" lookups that korvandel.ini and the companion lists use.
#pragma once

#include "platform/Win32.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A settings file that could not be read or written: its path and the Win32 error code; for one
// that could not be read, the name it is kept under as it was ("" when it stays where it is).
struct TKRFileError {
    QString Path;
    DWORD Code = ERROR_SUCCESS;
    QString KeptAs;
};

// True when the text can stand on one line of a line-based file: it holds no CR, LF or NUL.
// Values that fail this are left out when a file is written, so that a folder name with a line
// break can never plant a second line.
bool IsSafeLineText(const QString& text);

// Decodes a whole file's bytes. A byte-order mark chooses UTF-16LE, UTF-16BE or UTF-8; without
// one, text holding NUL bytes is taken as UTF-16 (little- or big-endian by where the NULs sit),
// valid UTF-8 as UTF-8, anything else as Latin-1. Never fails; bad sequences become U+FFFD.
QString DecodeSettingText(const QByteArray& bytes);

// Splits text at CR LF, CR or LF. A line break at the very end adds no empty line; empty lines
// elsewhere are kept, so that line numbers stay as in the file.
QStringList SplitTextLines(const QString& text);

// Reads a text file into lines (DecodeSettingText, SplitTextLines). Returns ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND when there is no such file, ERROR_FILE_TOO_LARGE for a file beyond
// platform::kMaxTextFileSize (not read at all), or the error that kept it from being read.
// Blocking; any thread.
DWORD ReadTextLines(const QString& path, QStringList& lines);

// Writes the lines as UTF-16LE with the byte-order mark FF FE, each line, the last one included,
// ended by CR LF. The file is replaced atomically: a failed write leaves the old file as it was.
// Lines are written as given; callers leave out unsafe values first (IsSafeLineText).
// Returns ERROR_SUCCESS or the Win32 code of the failure. Blocking; any thread.
DWORD WriteTextLines(const QString& path, const QStringList& lines);

// Writes bytes as the file at path, replaced as a whole (see WriteTextLines); a replaced file
// keeps its mode (less the umask), a link at path keeps leading to the file written.
DWORD WriteSettingFile(const QString& path, const QByteArray& bytes);

// Removes from the folder what saves killed on the way left behind: temporaries named by this
// program with the process id of a writer that is gone. Nothing else of the folder is touched.
void RemoveSettingLeftovers(const QString& folder);

// Puts the file at path under a free name beside it ("NAME.bak", else "NAME.1.bak" ... up to
// "NAME.99.bak"), moved or copied, never over another file; aside gets the name. 0 or the error
// (aside then empty).
DWORD KeepFileAside(const QString& path, bool move, QString& aside);

// What reading the settings file at path would meet, without reading it: ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND when there is none (a folder counts as none: it is never replaced),
// ERROR_FILE_TOO_LARGE beyond platform::kMaxTextFileSize, ERROR_OPEN_FAILED for what is no
// regular file, or the error of opening it.
DWORD SettingFileReadable(const QString& path);

// Every named file of the folder that is there and cannot be read is moved aside
// (KeepFileAside) before anything can be saved over it; the list says which, why, and where
// each is kept.
QList<TKRFileError> KeepUnreadableSettingFiles(const QString& folder, const QStringList& fileNames);

// The companion file `name` (toolbar.xml, korvandel.col, treeexcludes.ini, korvandel.ini) as the
// user-data folder has it; when the user has none, the shipped default of the program folder's
// "default" folder.  A user's file that exists is always the one returned, readable or not, so
// that its fault can be reported.
QString CompanionFile(const QString& userDir, const QString& programDir, const QString& name);

// "name=value" lines of the companion lists: the text before the first "=" and after it.
// A line without "=" has an empty name and an empty value.
QString LineName(const QString& line, QChar separator = u'=');
QString LineValue(const QString& line, QChar separator = u'=');
// Index of the first line whose name equals `name`, -1 when there is none.
int IndexOfLineName(const QStringList& lines, const QString& name, Qt::CaseSensitivity cs,
                    QChar separator = u'=');

// The key lines of korvandel.ini. Sections are not looked at: every key is found by its name in
// the whole file, compared without case; the first line with a name counts, and its value is
// everything after the first "=".
class TKRIniValues {
public:
    TKRIniValues() = default;
    explicit TKRIniValues(const QStringList& lines);

    bool Has(const QString& key) const;
    // The value of the key, or `def` when the file has no such key.
    QString Str(const QString& key, const QString& def = {}) const;
    // StrToIntDef of the value; the default also when the key is missing.
    int Int(const QString& key, int def) const;
    qint16 Int16(const QString& key, qint16 def) const;
    bool Bool(const QString& key, bool def) const;

private:
    QHash<QString, QString> m_values; // lower-cased key -> value
};
