// Folder listings of FTP servers: machine listings (MLSD) and the two human listing styles that
// servers send for LIST (Unix "ls -l" lines and DOS/Windows lines). Names are the server's bytes,
// untouched; which of them may be acted on is IsActionableRemoteName's decision.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <cstdint>
#include <optional>
#include <vector>

enum TFTPItemType {
    fitFile = 0,
    fitFolder = 1,
    fitLink = 2,
    fitOther = 3, // devices, pipes, sockets: never transferred
};

struct TFTPListItem {
    QByteArray Name;
    TFTPItemType Type = fitFile;
    std::uint64_t Size = 0;
    // Seconds since 1970 as the server wrote the time (MLSD: UTC; LIST: the server's clock,
    // taken as it stands); 0 when the line holds none.
    std::int64_t ModTime = 0;
    QByteArray PermissionText; // "drwxr-xr-x"; empty when the line has none
    QByteArray LinkTarget;     // Unix listings: what "name -> target" points at
    // Size holds the file's length as the server gave it (a link's line gives the link's own).
    bool HasSize = false;
    // A machine listing's "dir" may be a link the server followed: only removing the name tells.
    bool MaybeLink = false;
    // The MLSD "unique" fact: the same for every name of one folder on the server.
    QByteArray Unique;
};

namespace ftplist {

// One MLSD line ("type=file;size=3;modify=20240115110000; name"). The current and parent folder
// entries (cdir, pdir) are no children and give nothing.
std::optional<TFTPListItem> ParseMLSDLine(const QByteArray& line);
// One LIST line of either style; "total N" and lines of no known style give nothing. `today`
// places Unix times written without a year (the last six months).
std::optional<TFTPListItem> ParseListLine(const QByteArray& line, QDate today);
std::optional<TFTPListItem> ParseUnixLine(const QByteArray& line, QDate today);
std::optional<TFTPListItem> ParseDOSLine(const QByteArray& line);

// Splits listing data into lines (CR LF or LF), leaving out empty ones.
QList<QByteArray> SplitLines(const QByteArray& data);
// Parses every line; `machine` chooses MLSD.
std::vector<TFTPListItem> ParseListing(const QList<QByteArray>& lines, bool machine, QDate today);

// "drwxr-xr-x" of a mode's permission bits.
QByteArray PermissionTextOfMode(std::uint32_t mode, bool isFolder);

} // namespace ftplist

// A name a server listed that the program may show and act on: not empty, not "." or "..", and
// without "/", NUL, CR or LF (such a name would reach another folder, or another command line).
bool IsActionableRemoteName(const QByteArray& name);
