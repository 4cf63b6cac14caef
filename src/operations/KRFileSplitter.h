// Cuts one file into numbered pieces with an info file beside them, and joins pieces back into
// one file, byte for byte or as text.
//
// One object per run: the caller fills the fields, calls Split or JoinFiles once on any thread
// (the commands use a worker) and reads LastError. Progress events arrive on the running thread;
// Aborted may be set from any other thread and is seen after the current chunk.
//
// Pieces: "<base>.001", "<base>.002", ... ("<base>.1000" after ".999"); every piece but the last
// holds PieceSize bytes. Info file "<base>.crc": "filename=", "size=" and "crc32=%X" lines, each
// ended by CR LF. The CRC is taken while the pieces are written, from the source's pages the
// copy has just passed, so the split costs about one copy.
//
// The data is copied by the kernel where the file system allows (no pass through this process);
// the CRC of a join is read back from the joined file on other threads meanwhile, so what the
// info file is compared with is what was written.
//
// Safety kept by both directions:
//  - a split creates each piece and the info file new and fails with ERROR_FILE_EXISTS on an
//    existing one, unless Overwrite says the user agreed to replace them (never through a link);
//  - a join writes into an unnamed file of the target's folder that gets its name only when every
//    piece was read whole and the result matched the info file (when there is one), so a missing
//    or short piece, a damaged one, a cancel or a failure leaves no file that looks whole; an
//    existing target is never replaced.
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>

// Progress event kinds (the numbering the transfer engine shares).
enum : int { spItemStart = 0, spBytes = 1, spEnd = 2, spCount = 3, spTotal = 4 };

// What a join found when it compared the result with the info file.
enum TKRJoinCheck : int {
    qjcNotChecked = 0, // no info file given, or the join did not get that far
    qjcMatch = 1,      // size and CRC-32 as the info file says
    qjcSizeMismatch = 2,
    qjcCrcMismatch = 3,
};

// Text encodings of the text join.
enum TKRTextEncoding : int { qteAnsi = 0, qteUtf8 = 1, qteUtf16LE = 2, qteUtf16BE = 3 };

// The content of an info file; Has* false for a line that is missing or holds no number.
struct TKRSplitInfo {
    QString FileName;
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
    bool HasSize = false;
    bool HasCrc = false;
};

// "<base>.%03d".
QString SplitPieceName(const QString& base, int number);
// Reads an info file (UTF-8, or UTF-16 with its BOM); false when it cannot be read.
bool ReadSplitInfo(const QString& path, TKRSplitInfo& info);
// The name and size of a header other splitting tools put before a first piece's data: the text
// before the first '/' of the first 255 bytes, split at its last blank. Both outputs are empty or
// 0 when the file cannot be read or holds no such header.
void ReadSplitHeader(const QString& path, QString* name, std::uint64_t* size = nullptr);
// Bytes of that header at the start of data (up to and including its '/'); 0 when there is none.
int SplitHeaderLength(const char* data, int length);
// The pieces and info file a split of a file of fileSize into pieces of pieceSize would write
// that exist already (the command asks before replacing them).
QStringList ExistingSplitOutputs(const QString& base, std::uint64_t fileSize, std::uint64_t pieceSize);
TKRTextEncoding DetectFileEncoding(const QString& path);

class TKRFileSplitter {
public:
    using TProgressEvent = std::function<void(TKRFileSplitter* sender, int kind, const QString& text, std::int64_t value)>;

    TKRFileSplitter() = default;
    TKRFileSplitter(const TKRFileSplitter&) = delete;
    TKRFileSplitter& operator=(const TKRFileSplitter&) = delete;

    // Splits FileName into pieces named after destBase (a full path without extension) and
    // writes the info file. A file not larger than PieceSize is left alone (nothing written,
    // LastError 0). PieceSize must be above 0.
    void Split(const QString& destBase);
    // Joins FileList in its order into FileName (JoinText with TextMode).
    void JoinFiles();

    QStringList FileList;
    TProgressEvent OnProgress;
    QString FileName;
    std::uint64_t PieceSize = 0;
    DWORD LastError = 0; // 0, 1223 cancelled, ERROR_CRC / ERROR_HANDLE_EOF for a join that did not match, or the system's error
    // Bytes per copy step; progress events and Cancel come between steps (bench_tools measures
    // split and join against split and cat).
    std::uint32_t BufferSize = 4u << 20;
    std::atomic<bool> Aborted{false}; // any thread; the run stops after its current chunk
    bool TextMode = false;
    bool Overwrite = false; // split: the user agreed to replace existing pieces and info file
    QString InfoFile;       // join: the info file to verify against; empty: not verified
    int Check = qjcNotChecked; // join: what the verification found
    std::uint64_t JoinedBytes = 0; // join: the bytes the pieces gave (headers left out)

private:
    void DoSplit(const QString& destBase);
    void JoinBinary();
    void JoinText();
    // Compares with the info file; sets Check and, on a mismatch, LastError.
    void Verify(std::uint64_t bytes, std::uint32_t crc);
    void Progress(int kind, const QString& text, std::int64_t value);
};
