// One archive file as a tree of inner folders and files, read once when opened: listing one
// inner folder, moving between them, extracting all or a chosen set of entries into a local
// folder, and building archives (ArchiveCreate.cpp).
//
// Reading goes through libarchive; what it cannot read (ALZ, ARJ, EGG, encrypted RAR and 7z)
// through the external `lsar`/`unar` when they are installed.  Inner paths use "/" and are
// compared exactly; names are decoded from the archive's bytes with the lossless name codec, so
// an extracted file gets the very bytes the archive holds.
//
// Threads: one object is used by one thread at a time.  Open and the listing run where the
// caller is (the panel: main thread); Extract and Compress may run on a worker, and then the
// events are raised on that worker (the handler carries the question to the main thread).
// FCancel alone may be set from any thread.
#pragma once

#include "archive/ArchiveExtract.h"
#include "platform/Win32.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

enum TKRArchiveKind : int {
    akNone = 0, akZIP = 1, akRAR = 2, akALZ = 3, akARJ = 4, akSevenZip = 5, akTAR = 6, akCAB = 7,
    akISO = 8, akEGG = 9, akZ = 10, akLZH = 11, akBZ2 = 12,
    // Single compressed streams beyond the classic table (a compressed tar opens as the tar).
    akGZ = 13, akXZ = 14, akZSTD = 15, akLZMA = 16, akLZ4 = 17,
};

// The kind by the file name's extension (volume parts .r01, .a00, .7z.001 and .z01 included);
// akNone for a file that is no archive.  `never` true gives akNone at once.
TKRArchiveKind ArchiveKindFromExt(const QString& fileName, bool never = false);

// Error codes of this layer (the numbers of the classic archive library, so that the texts
// match): their user text with "(Error: N)" appended, empty for a code without a text.
enum : int {
    arkCannotOpen = 1, arkNextVolume = 24, arkExtractFailed = 25, arkPasswordNeeded = 32,
    arkInvalidPassword = 33, arkWriteFailed = 48, arkUnsupported = 72, arkDiskFull = 84,
    arkCannotRead = 258, arkCannotCreate = 1025,
};
QString ArkErrorText(int code);
// A create or write failure (arkCannotCreate, arkWriteFailed) told in words that name the
// archive: the library's number means nothing on its own.  Other codes as ArkErrorText.
QString ArkExtractErrorText(int code, const QString& archive);
QString ArkCompressErrorText(int code, const QString& archive);
// A file or folder named with the system's own words for err.
QString ArkPathErrorText(const QString& path, int err);

// The path (links followed) is a regular file, looked up by its exact bytes.
bool IsRegularFile(const QString& path);

// What a file is when looked at (by its exact bytes, links followed): a different stamp later
// means another or a changed file.  Size -1 when it cannot be looked at.
struct TKRFileStamp {
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = -1;
    qint64 MtimeNs = 0;
    bool operator==(const TKRFileStamp&) const = default;
    static TKRFileStamp Of(const QString& path);
};

struct TKRUnpackedFolder;

// Attribute bits of entries, composed by this layer (never the archive's raw mode bits).
struct TKRArchiveItem {
    QString Name;        // last component of the inner path (the whole inner path in overwrite questions)
    quint64 Size = 0;
    quint64 PackedSize = 0;
    DWORD Attributes = 0; // FILE_ATTRIBUTE_DIRECTORY, _HIDDEN, _READONLY, _REPARSE_POINT
    FILETIME64 Time = 0;
    int ParentIndex = -1; // index in the folder list, -1 at the root
    int LibIndex = -1;    // index of the entry in the archive, -1 for a made-up folder
    // Not part of the classic record: what extraction and the pane need besides.
    QString Key;          // the whole inner path, the item's identity
    quint32 Mode = 0;     // permission bits as stored (0 when the archive has none)
    QString LinkTarget;   // a symbolic link's target (empty when known only once extracted)
    bool Link = false;    // a symbolic link
    bool Encrypted = false;
    // An entry whose stored name leads out of any destination (absolute, "..", NUL): why
    // extraction refuses it.  Such an entry is listed at the root under its whole stored name
    // after a mark (its Name), and its Key is that Name after a "/", which no cleaned inner path
    // starts with: it never stands for an entry of the tree, nor one of them for it, whatever
    // the names.
    QString Unsafe;
    std::vector<int> ChildFolders, ChildFiles; // folders only: indexes of what they hold
};

enum TKRArchiveProgressKind : int { apStartFile = 0, apProgress = 1, apFinished = 2, apItemCount = 3, apTotalSize = 4 };

// What extraction did not write and why (the path inside the archive, the reason's text).
struct TKRArchiveRefusal {
    QString InnerPath;
    QString Reason;
};

class TKRArchive {
public:
    // Overwrite answers: the bits of the file operations' file-exists question.
    enum : int { feApplyToAll = 0x02, feOverwrite = 0x04, feOverwriteNewer = 0x08, feRename = 0x10, feSkip = 0x20, feCancel = 0x80 };

    using TProgressEvent = std::function<void(TKRArchive* Sender, TKRArchiveProgressKind kind, const QString& text, qint64 value)>;
    using TOverwriteEvent = std::function<void(TKRArchive* Sender, const TKRArchiveItem* item, const QString& localPath, int& answer)>;
    using TPasswordEvent = std::function<void(TKRArchive* Sender, const QString& name, QString& password, bool& cancel)>;
    // An error the user should see (the layer's text for a code, or the system's text).
    using TErrorEvent = std::function<void(TKRArchive* Sender, const QString& text)>;

    TKRArchive();
    ~TKRArchive();
    TKRArchive(const TKRArchive&) = delete;
    TKRArchive& operator=(const TKRArchive&) = delete;

    // Opens an archive (any part of a multi-volume set) and reads its entries, asking for a
    // password through OnPassword while one is needed and wrong.  Blocking.  A failure leaves
    // GetErrorCode() non-zero and reports its text through OnError (not after a cancelled
    // password question).  Opening the file already open does nothing.
    void Open(const QString& path);
    int GetErrorCode() const { return FErrorCode; }
    // The text of the last failure (the layer's text, or the library's words when it has none).
    QString GetErrorText() const { return FErrorText; }

    // The sub-folders, then the files of the current folder (children true); 0 and nothing added
    // when the current folder is not in the archive.
    int ListFolder(std::vector<const TKRArchiveItem*>& out, bool children) const;
    // "" and "/" (or "\") the root, ".." the parent (the root stays), "/x/y" absolute, else
    // relative to the current folder.  False and nothing changed for a folder the archive lacks.
    bool ChangeFolder(const QString& path);
    QString GetCurrentFolder() const { return FCurrentFolder; }

    // Extracts FSelection (inner paths; a folder takes everything under it) or everything into
    // destFolder, which must exist.  Blocking.  Nothing is written outside destFolder: entries
    // named with "..", an absolute path or through a link are refused and listed in Refusals();
    // links leading outside are refused too.  A file that cannot be finished (a full disk, a read
    // error) is removed.  True when every chosen entry was written or skipped by an answer.
    bool Extract(const QString& destFolder);
    // Builds FFileName from FSelection (ArchiveCreate.cpp).  True only when the archive was
    // written completely (an external archiver's exit status 0).
    bool Compress();
    // Removes entries (a folder with everything under it) from a ZIP: the archive is written
    // anew beside the old one, which it replaces only when complete.  Blocking.
    bool DeleteEntries(const QStringList& innerPaths);

    // Why the ZIP at path cannot be written anew with its entries protected as they are (some
    // open and some not, several methods, or one this program cannot write); empty when it can.
    // Blocking.
    static QString ZipRewriteObstacle(const QString& path);

    const std::vector<TKRArchiveRefusal>& Refusals() const { return FRefusals; }
    // Whether the archive is read by the external lsar/unar rather than by the library.
    bool ReadByExternalTool() const { return FExternal; }

    // The archive's entries (folders include the made-up ones).  Valid after a successful Open.
    const std::vector<std::unique_ptr<TKRArchiveItem>>& Folders() const { return FFolders; }
    const std::vector<std::unique_ptr<TKRArchiveItem>>& Files() const { return FFiles; }
    const TKRArchiveItem* FindFolder(const QString& key) const;
    const TKRArchiveItem* FindFile(const QString& key) const;
    // The key of an entry listed at the root under a name, when that entry is one of the marked
    // ones that lead out; empty otherwise.
    QString UnsafeKeyOf(const QString& listedName) const;
    // Whether an inner path is written as the key of such an entry, and the name stored in the
    // archive behind such a key.
    static bool IsUnsafeKey(const QString& innerPath);
    static QString StoredNameOfUnsafeKey(const QString& key);

    TProgressEvent OnProgress;
    TOverwriteEvent OnOverwrite;
    TPasswordEvent OnPassword;
    TErrorEvent OnError;
    // Runs a long step of Open (unpacking a whole archive, with progress) and gives its result:
    // the host may run it on a worker behind a progress window whose Cancel sets FCancel; the
    // password questions come before and after it, never during it.  Unset: it runs in place.
    std::function<bool(TKRArchive* Sender, const std::function<bool()>& step)> OnLongStep;

    // An archive whose names are encrypted and whose reader takes the password only at its
    // prompt is unpacked whole into this private folder, listed and extracted from there; every
    // archive object opening the unchanged file meanwhile shares the folder without asking for
    // the password again.  It goes when the last of them does (or when the program ends).
    // Empty for every other archive.
    QString UnpackedFolder() const;

    QString FFileName;
    QString FCurrentFolder;
    bool FShowProgress = true;
    int FOptions = 0;     // building: 0x02 sub-folders, 0x04 freshen, 0x08 update, 0x10 move
    QString FPassword;    // UTF-8 on the way to the library
    int FLevel = 1;       // 0 best, 1 normal, 2 fast
    qint64 FVolumeSize = 0;
    QString FExternalProgram;
    QStringList FSelection; // inner paths to extract, or source paths to pack
    // Extracting: the inner folder the chosen entries are written relative to, as a copy from
    // that folder would write them (empty: the root, each entry under its whole inner path).
    // An entry outside it is not written.
    QString FExtractBase;
    QString FSourceFolder;  // building: the folder relative sources are taken from
    QString FTargetFolder;  // building a ZIP: the inner folder the sources go into
    int FOverwriteMode = 0;
    std::atomic<bool> FCancel{false};

    // Why a Compress failed (empty after success).
    QString CompressError() const { return FCompressError; }

    // The parts of a multi-volume set that `path` belongs to, in reading order; just `path`
    // when it is no volume of a set.
    static QStringList VolumeParts(const QString& path);
    // The external reader's programs (found on PATH); empty when not installed.
    static QString LsarProgram();
    static QString UnarProgram();
    static QString SevenZipProgram();
    static QString ArjProgram();

    // Reads the external reader's listing (lsar's JSON) into the entry tree, replacing what was
    // there; false when the text is no such listing.
    bool ReadExternalListing(const QByteArray& json);
    // Reads 7zz's technical listing ("l -slt") the same way, every entry encrypted.
    bool ReadSevenZipListing(const QByteArray& text);

private:
    friend class TKRArchiveBuilder;
    void Clear();
    void Fail(int code, const QString& libraryText = QString());
    // Opens libarchive (loaded on first use) before a step that reads through it; false with the
    // failure set, not reported.
    bool OpenLibrary();
    bool ReadWithLibrary(bool& unsupported);
    bool ReadWithLsar();
    // A 7z whose names are encrypted: listed by 7zz with the password asked for.
    bool ReadWith7zz();
    // The encrypted-names route (ArchiveUnpack.cpp): an unpacked folder of this very file that
    // is still there, taken and listed; else the password asked and the archive unpacked.
    bool TakeUnpacked();
    bool ReadByUnpacking();
    bool UnpackInto(const QByteArray& folder, const QString& password, bool& wrongPassword);
    bool ListUnpacked();
    TKRExtractTarget::TResult CopyUnpacked(TKRExtractTarget& target, const QStringList& parts, const TKRArchiveItem& item,
                                           const TKRExtractTarget::TAskOverwrite& ask, const std::function<void(quint64)>& progress);
    // Adds an entry read from the archive and the folders its path implies.
    void AddEntry(TKRArchiveItem item, bool isFolder);
    void AddEntry(std::unique_ptr<TKRArchiveItem> item, bool isFolder);
    int EnsureFolder(const QString& key, FILETIME64 time);
    // The folder holding the inner path `key` whose last "/" is at `slash` (-1: the root).
    int EnsureParent(const QString& key, qsizetype slash, FILETIME64 time);
    // An entry's components made relative to FExtractBase; false for one outside it.
    bool BelowExtractBase(QStringList& parts) const;
    bool ExtractWithLibrary(const QString& destFolder, const std::vector<int>& chosen, bool all);
    bool ExtractWithUnar(const QString& destFolder, const std::vector<int>& chosen, bool all);
    // An encrypted file entry through unar, which is given the password at its prompt.
    TKRExtractTarget::TResult UnarEncryptedEntry(TKRExtractTarget& target, const QStringList& parts,
                                                 const TKRArchiveItem& item, int index,
                                                 const TKRExtractTarget::TAskOverwrite& ask);
    // Books one entry's extraction result (a TKRExtractTarget::TResult): a refusal is listed, a
    // failure reported and `ok` cleared.  False when extraction stops: cancelled, the disk full,
    // or a read error when `readErrorStops` (a stream that cannot be read on).
    bool TakeResult(TKRExtractTarget& target, int result, const QString& inner, bool readErrorStops, bool& ok);
    // The overwrite decision for an entry whose target exists: true to write it.
    bool AskOverwrite(const TKRArchiveItem& entry, const QString& localPath, FILETIME64 existingTime);
    // The passphrase callback's answer: the next password to try, or false to stop.
    bool NextPassword(const QString& name, QString& password);
    void ReportError(const QString& text);
    void ReportRefusals();

    std::vector<std::unique_ptr<TKRArchiveItem>> FFolders, FFiles;
    QHash<QString, int> FFolderIndex, FFileIndex;
    int FLastParent = -1;  // the folder the last file entry went into
    std::vector<int> FRootFolders, FRootFiles;
    std::vector<TKRArchiveRefusal> FRefusals;
    int FErrorCode = 0;
    QString FErrorText;
    QString FCompressError;
    QStringList FRemove; // entries a ZIP is written without
    QStringList FRemoveStored; // ...and stored names it drops exactly (the marked entries)
    bool FExternal = false;
    bool FRawStream = false; // a single compressed stream shown as one file
    int FEntryCount = 0;     // entries as the archive stores them
    int FPasswordAsked = 0;  // questions asked during the current read
    QString FOpenedName;     // what Open was last given
    std::shared_ptr<TKRUnpackedFolder> FUnpacked;

    friend struct ArchivePassphrase;
};
