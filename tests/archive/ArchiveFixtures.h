// Archives made by the tests themselves, with libarchive's writer or the archivers installed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct FixtureEntry {
    FixtureEntry(const char* p, const QByteArray& c = {}, char t = 'f', const QByteArray& tg = {}, qint64 m = 1600000000)
        : path(p), content(c), type(t), target(tg), mtime(m) {}
    FixtureEntry(const QByteArray& p, const QByteArray& c) : path(p), content(c) {}
    QByteArray path;       // as stored, bytes
    QByteArray content;    // a file's data
    char type = 'f';       // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link
    QByteArray target;     // a link's target
    qint64 mtime = 1600000000;
};

// format: "zip", "7zip", "ustar", "pax", "iso9660", "raw"; filter: "", "gzip", "bzip2", "xz",
// "zstd", "compress".  options: libarchive writer options ("zip:encryption=zipcrypt").
// False when the writer refused (the reason on stderr).
bool WriteFixtureArchive(const QString& path, const char* format, const char* filter,
                         const std::vector<FixtureEntry>& entries, const char* options = nullptr,
                         const char* passphrase = nullptr);

// Archives of formats that no installed tool writes, made byte by byte with their entries
// stored: "rar4", "rar5" (one volume, no password), "lzh" (level-2 headers) and "alz".  Files and folders only.
QByteArray HandMadeArchive(const char* format, const std::vector<FixtureEntry>& entries);

// A RAR 1.5-4.x archive made byte by byte, its entries stored: files and folders, names beyond
// ASCII in the Unicode form.  volumeSize > 0 splits it into volumes holding up to that many bytes
// of data each.  One byte array per volume.
std::vector<QByteArray> HandMadeRar4(const std::vector<FixtureEntry>& entries, qint64 volumeSize = 0);

// A RAR 5.0 archive made byte by byte, its entries stored: files, folders and symbolic links.
// With a password its data, and with namesToo its headers, are encrypted as the format has it
// (AES-256-CBC, the key and the password check by PBKDF2-HMAC-SHA256); volumeSize > 0 splits it
// into volumes holding up to that many bytes of data each.  One byte array per volume.
std::vector<QByteArray> HandMadeRar5(const std::vector<FixtureEntry>& entries, const QByteArray& password = {},
                                     qint64 volumeSize = 0, bool namesToo = true);

// Runs a program with arguments in a folder; its exit code (-1 when it could not start).
int RunTool(const QString& program, const QStringList& args, const QString& folder);
bool HaveTool(const QString& program);

// The files below root (links included, folders not), as sorted paths relative to it.
QStringList FilesBelow(const QString& root);

class TestDir;

// The program's temporary folder inside a test folder for a while, so that what a test leaves
// there (or does not) is its own.
struct OwnTempFolder {
    explicit OwnTempFolder(TestDir& dir);
    ~OwnTempFolder();
    OwnTempFolder(const OwnTempFolder&) = delete;
    OwnTempFolder& operator=(const OwnTempFolder&) = delete;
    // What is in the temporary folder.
    QStringList Left() const;
    QByteArray saved;
};
