// Shell and file helpers: the free functions through which the program names, runs, measures and
// compares files, folders and drives. Paths are absolute local paths with "/" unless a function
// says otherwise. Every function may run on any thread and keeps no state, except ExecuteFile
// with waiting (main thread: it keeps the event loop running while it waits).
#pragma once

#include "platform/Win32.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>

namespace quaneShell {

// --- Item capability and property bits ---------------------------------------------------------
enum : std::uint8_t {
    SHCAP_CANCOPY = 0x01,     // readable
    SHCAP_CANDELETE = 0x02,   // the parent folder lets the user remove it (sticky bit honoured)
    SHCAP_CANLINK = 0x04,     // a symbolic link to it can be made
    SHCAP_CANMOVE = 0x08,     // as deleting
    SHCAP_CANRENAME = 0x10,   // as deleting
    SHCAP_DROPTARGET = 0x20,  // a folder the user may write into
    SHCAP_HASPROPSHEET = 0x40,
};
enum : std::uint8_t {
    SHPROP_GHOSTED = 0x01,        // hidden (a dot name): shown dimmed
    SHPROP_LINK = 0x02,           // a symbolic link
    SHPROP_READONLY = 0x04,       // the user may not write it
    SHPROP_SHARE = 0x08,          // never set here
    SHPROP_FILESYSTEM = 0x10,     // an existing file-system item
    SHPROP_FILESYSANCESTOR = 0x20, // a folder (holds file-system items)
    SHPROP_REMOVABLE = 0x40,      // on a removable or optical drive
    SHPROP_VALIDATE = 0x80,       // never set here
};

// --- Names and item bits -----------------------------------------------------------------------
// SHGDN_FORPARSING: the cleaned full path. Otherwise the name shown inside its folder: the last
// component, or the drive name for a drive's root. Empty for an empty path.
QString SHGetDisplayName(const QString& path, DWORD flags);
std::uint8_t SHGetItemCapabilities(const QString& path); // 0 for a missing item
std::uint8_t SHGetItemProperties(const QString& path);   // 0 for a missing item
std::uint8_t SHGetItemDisplayAttrs(const QString& path); // the bits 0x01 to 0x08 of the above
bool SHIsFolder(const QString& path);                    // follows a symbolic link
bool SHHasSubFolders(const QString& path);               // at least one folder entry (links to folders count)

// --- Running things ----------------------------------------------------------------------------
// Runs a program, or opens a document, folder or URL with the desktop's default application.
// A program (an executable file: ELF or "#!" script, or a bare name found on PATH) is started
// directly with the argument list and `folder` as its working folder; nothing goes through a
// shell, so no character of an argument has a meaning. A relative file is looked up in `folder`.
// With `wait` (main thread only) the call returns when the program has ended or the application
// is closing, processing events meanwhile; a document has no process to wait for. The program
// started is never killed by the end of the wait. False when nothing could be started.
bool ExecuteFile(const QString& file, const QStringList& arguments, const QString& folder, bool wait);
// The same with the arguments given as one parameter text (split by ParseCommandArguments).
// A malformed parameter text starts nothing and gives false with the reason in *error.
bool ExecuteFile(const QString& file, const QString& parameters, const QString& folder, bool wait,
                 QString* error = nullptr);
// What ExecuteFile starts for a program given without a folder: an absolute path that names
// something (a link followed), or the file a bare name finds on PATH; empty when there is none
// (a relative path with a folder part has nothing to be relative to).  Reads the file system.
QString FindProgram(const QString& file);
// Whether the desktop names an application for the file's type.  Main thread.
bool HasDefaultApplication(const QString& path);
// The lookup behind HasDefaultApplication, by MIME type (GIO's unless replaced; tests replace
// it).  Returns the hook that was in place.  Main thread.
using DefaultAppHook = std::function<bool(const QString& mimeType)>;
DefaultAppHook SetDefaultAppHook(DefaultAppHook hook);
// Opens a local file in the desktop's application for its type; an executable file is opened
// too, never started.  False when the desktop has none or it did not start.  Main thread.
bool OpenDocument(const QString& path);
// One application of the desktop (an XDG desktop entry, as GIO lists it).
struct TKRDesktopApp {
    QString Id;       // the desktop entry's id ("org.example.Viewer.desktop")
    QString Name;     // its display name
    QString IconName; // a theme icon name, or empty
};
// The applications the desktop offers for a MIME type, its default first; none repeated and
// none the desktop hides. With `all`, every application there is (for "Open With Other").
// Main thread.
QList<TKRDesktopApp> DesktopApplicationsFor(const QString& mimeType);
QList<TKRDesktopApp> AllDesktopApplications();
// Starts the application of that id with the files (full paths, passed by their bytes); false
// when the id is unknown or the start failed. Main thread.
bool LaunchDesktopApplication(const QString& appId, const QStringList& paths);
// The opener of documents, folders and URLs (QDesktopServices::openUrl unless replaced; tests
// replace it). Returns the hook that was in place.
using OpenUrlHook = std::function<bool(const QUrl&)>;
OpenUrlHook SetOpenUrlHook(OpenUrlHook hook);
// Shows the program's properties dialog for a path through the hook the main window installs
// (that dialog lives above this library); false when no hook is installed.
using FilePropertiesHook = std::function<bool(const QString&)>;
void SetFilePropertiesHook(FilePropertiesHook hook);
bool ShowFileProperties(const QString& path);
// Whether a properties dialog is there to show (its hook is installed).
bool CanShowFileProperties();
// The folder picker titled "Open", starting at root when given; empty when cancelled. Main thread.
QString BrowseForFolder(const QString& root);

// --- Files -------------------------------------------------------------------------------------
// CRC-32 (IEEE 802.3) of the whole file, read in 64 KiB blocks. When the file cannot be opened, is
// no regular file (a folder, a pipe, a device) or a read fails, the result is 0 and *error (when
// given) receives the error code; otherwise
// *error is ERROR_SUCCESS. An empty file gives 0 with ERROR_SUCCESS.
std::uint32_t GetFileCRC32(const QString& file, DWORD* error = nullptr);
// One step of the CRC over a block: start with 0xFFFFFFFF, complement the final value.
std::uint32_t UpdateCrc32(std::uint32_t crc, const void* data, qsizetype count);
// Size in bytes (following a link); 0 and *ok false when it cannot be read.
std::uint64_t GetFileSize(const QString& file, bool* ok = nullptr);
// Sets the last-write and last-access times; a creation time cannot be set on Linux.
bool SetFileTime(const QString& file, FILETIME64 time);
// The last-write time; false (out untouched) when it cannot be read.
bool GetFolderTime(const QString& path, FILETIME64& out);
// -1 first older, 0 equal, 1 first newer. A file whose time cannot be read counts as time 0;
// *ok (when given) tells whether both times were read.
int CompareFileTime(const QString& first, const QString& second, bool* ok = nullptr);
// Last-write time of an open file descriptor, in local time; invalid when it cannot be read.
QDateTime GetFileSystemTime(int fd);
// Last-write time of a path, in local time; false (out untouched) when it cannot be read.
bool GetDirSystemTime(const QString& path, QDateTime& out);
// Local time of a file time: mode 0 "yyyy-MM-dd", 1 "hh:mm", any other both with one blank.
QString FormatFileTime(FILETIME64 time, int mode);
// "AHRS" with "_" for each attribute bit not set (archive, hidden, read-only, system).
QString GetAttrString(DWORD attributes);

// --- Folders -----------------------------------------------------------------------------------
bool FolderExists(const QString& path); // an existing folder (or a link to one)
bool IsDirectory(const QString& path);  // the same test
bool FileExists(const QString& path);   // anything by that name, a dangling link included
bool IsFolderEmpty(const QString& path); // true also when it cannot be read
// True when child lies strictly below parent: compared with case, component by component, after
// symbolic links in the existing part of both paths are resolved (so a folder reached through a
// link is still recognised as inside itself).
bool IsSubFolder(const QString& parent, const QString& child);
// Files below a folder, all levels, and their total bytes. Symbolic links are counted as files
// and never followed; the process's current folder is not touched. Blocking; any thread.
// -1 and 0 when the folder cannot be opened; unreadable sub-folders are skipped.
int GetFileCountInFolder(const QString& folder);
std::uint64_t GetFolderSize(const QString& folder);

// --- Volumes and drives ------------------------------------------------------------------------
// The root of a path: the mount point of the deepest drive holding it ("/" for the root file
// system, "/home" for a separate /home). An empty text gives "". A text that is not an absolute
// local path (a remote path) is returned with a trailing "/". Identity is exact (case counts).
QString RootPath(const QString& path);
// The drive type (DRIVE_*) of a root; DRIVE_NO_ROOT_DIR for a path that is no drive's root.
unsigned GetDriveType(const QString& root);
// The short name of a drive shown where a drive letter would be: last component, "/" for "/".
QString DriveShortName(const QString& root);
bool IsDriveReady(const QString& root); // statvfs succeeds
// Eight upper-case hex digits for the volume holding the path; empty when it cannot be read.
QString GetVolumeSerial(const QString& path);
// The file-system label of the path's drive, else the short name of its root.
QString GetDriveName(const QString& path);
// Total bytes of the volume and bytes available to the user; false (outputs untouched) on failure.
bool GetDiskFreeSpaceW(const QString& folder, std::uint64_t* total, std::uint64_t* free);

// --- Path text ---------------------------------------------------------------------------------
// Base and extension at the last dot: "archive.tar.gz" -> "archive.tar" + "gz",
// "README" -> "README" + "", ".profile" -> "" + "profile".
void ParseFileName(const QString& name, QString& base, QString& extension);
// folder + "/" + name with exactly one "/" between them; an empty name gives folder + "/".
QString PathAppendComponent(const QString& folder, const QString& name);
// The number of "/" among all characters but the last: "/a/b" -> 2, "/a/b/" -> 2.
int GetPathLevel(const QString& path);
QString GetTempPathW(); // the system's temporary folder, without a trailing "/"

} // namespace quaneShell
