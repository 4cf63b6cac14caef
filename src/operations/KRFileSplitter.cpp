/*
 * Cuts a file into numbered pieces with a small text file beside them that records name, size and
 * CRC-32, and joins pieces back into one file. Splitting and binary joining both run through
 * CopySteps, whose callback after each step feeds the checksum, reports progress and lets Aborted
 * stop the work. The outcome is left in LastError, and Check tells how a binary join compared with
 * the info file. A joined file is built in a TNewFile and published only as the last step, after
 * everything before it has succeeded. Text joining takes another path: it decodes all pieces in
 * memory and writes them in one encoding.
 */
#include "operations/KRFileSplitter.h"

#include "operations/ToolFiles.h"
#include "platform/NameCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace KRTools;

// The number is padded to at least three digits and grows beyond that: 7 gives ".007" and 1000
// gives ".1000".
QString SplitPieceName(const QString& base, int number)
{
    return base + QString::asprintf(".%03d", number);
}

// True means only that the file could be read. Lines without '=' and unknown keys are skipped, and
// a repeated key overwrites the earlier value, so callers must look at HasSize and HasCrc before
// they use the numbers.
bool ReadSplitInfo(const QString& path, TKRSplitInfo& info)
{
    info = {};
    QByteArray bytes;
    if (ReadSmallFile(path, 64 * 1024, bytes) != ERROR_SUCCESS)
        return false;
    const QString text = DecodeText(bytes);
    for (const QStringView line : QStringView(text).split(u'\n')) {
        // DoSplit ends its lines with CR LF; the split at LF leaves the CR, which would otherwise
        // become part of the file name.
        const QStringView l = line.endsWith(u'\r') ? line.chopped(1) : line;
        const qsizetype eq = l.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = l.left(eq).trimmed().toString().toLower();
        const QStringView value = l.mid(eq + 1);
        bool ok = false;
        if (key == u"filename") {
            // Not trimmed, unlike the numbers, because blanks at either end can belong to the
            // name.
            info.FileName = value.toString();
        } else if (key == u"size") {
            info.Size = value.trimmed().toULongLong(&ok);
            info.HasSize = ok;
        } else if (key == u"crc32") {
            info.Crc = value.trimmed().toUInt(&ok, 16);
            info.HasCrc = ok;
        }
    }
    return true;
}

// Returns how many bytes to skip, counting the slash, or 0 when there is no header. The first
// slash decides and must follow a digit: "a.bin 120/" has its slash at index 9 and gives 10, while
// "a/b" gives 0. A zero byte before the slash marks the data as having no header.
int SplitHeaderLength(const char* data, int length)
{
    for (int i = 0; i < length && i < 256; ++i) {
        if (data[i] == 0)
            return 0;
        if (data[i] == '/')
            return i > 0 && data[i - 1] >= '0' && data[i - 1] <= '9' ? i + 1 : 0;
    }
    return 0;
}

// Both outputs are optional and are reset first, so a failure leaves an empty name and a size of
// 0.
void ReadSplitHeader(const QString& path, QString* name, std::uint64_t* size)
{
    if (name)
        name->clear();
    if (size)
        *size = 0;
    QByteArray head;
    if (ReadFileHead(path, 255, head) != ERROR_SUCCESS)
        return;
    const qsizetype slash = head.indexOf('/');
    if (slash < 0)
        return;
    const QByteArray before = head.left(slash);
    // The last blank separates name from size, so a name may hold blanks itself: "a b 120/" gives
    // "a b" and 120.
    const qsizetype blank = before.lastIndexOf(' ');
    if (blank < 0)
        return;
    if (name)
        *name = platform::DecodeName(before.left(blank));
    if (size) {
        bool ok = false;
        const std::uint64_t n = before.mid(blank + 1).toULongLong(&ok);
        *size = ok ? n : 0;
    }
}

// Names the files a split with these sizes would meet. It uses the same condition and piece count
// as DoSplit, and the two must stay in step, or existing files would go unreported.
QStringList ExistingSplitOutputs(const QString& base, std::uint64_t fileSize, std::uint64_t pieceSize)
{
    QStringList found;
    if (pieceSize == 0 || pieceSize >= fileSize)
        return found;
    // Rounds up by the remainder instead of adding pieceSize - 1 first, which could overflow. 10
    // bytes in pieces of 4 give 2 + 1 = 3.
    const std::uint64_t pieces = fileSize / pieceSize + (fileSize % pieceSize ? 1 : 0);
    for (std::uint64_t i = 1; i <= pieces; ++i) {
        const QString p = SplitPieceName(base, int(i));
        if (EntryExists(p))
            found << p;
    }
    if (EntryExists(base + QStringLiteral(".crc")))
        found << base + QStringLiteral(".crc");
    return found;
}

// Judges by the byte-order mark alone, and a mark counts only if at least one byte follows it. A
// file that cannot be read is reported as qteAnsi, so callers that care about the error must find
// it by their own read.
TKRTextEncoding DetectFileEncoding(const QString& path)
{
    QByteArray head;
    if (ReadFileHead(path, 4096, head) != ERROR_SUCCESS)
        return qteAnsi;
    if (head.size() > 2 && head.startsWith("\xFF\xFE"))
        return qteUtf16LE;
    if (head.size() > 2 && head.startsWith("\xFE\xFF"))
        return qteUtf16BE;
    if (head.size() > 3 && head.startsWith("\xEF\xBB\xBF"))
        return qteUtf8;
    // The system's 8-bit text is UTF-8 here, so a text without a byte-order mark is that.
    return qteAnsi;
}

// ---- the copy ---------------------------------------------------------------------------------

namespace {

// Copies from in at inOff to out at outOff, count bytes or (toEnd) up to the source's end, in
// steps of at most `step` bytes. The kernel copies where it can, so the data never passes
// through this process (as cat does); where it cannot, a plain read and write. afterStep(done,
// n) follows every step of n bytes that began done bytes in; false from it stops the copy with
// ERROR_CANCELLED. copied: the bytes copied, also on failure.
DWORD CopySteps(int in, std::uint64_t inOff, int out, std::uint64_t outOff, std::uint64_t count, bool toEnd,
                std::size_t step, const std::function<bool(std::uint64_t done, std::size_t n)>& afterStep,
                std::uint64_t& copied)
{
    // The plain copy's block stays in the core's cache between the read and the write.
    constexpr std::size_t kPlainBlock = 256 * 1024;
    copied = 0;
    bool kernel = true;
    std::unique_ptr<char[]> buf;
    // A step of 0 would ask for 0 bytes, which looks like the end of the source and would end the
    // copy with nothing copied.
    step = std::max<std::size_t>(step, 1);
    while (toEnd || copied < count) {
        // The last step is cut to what remains: a count of 250 with a step of 100 runs as 100, 100
        // and 50.
        const std::size_t want = toEnd ? step : std::size_t(std::min<std::uint64_t>(step, count - copied));
        ssize_t n;
        if (kernel) {
            // Explicit offsets leave the descriptors' own file positions alone. They are worked
            // out anew from copied in each round, so an interrupted call is repeated at the same
            // place.
            loff_t from = loff_t(inOff + copied), to = loff_t(outOff + copied);
            n = ::copy_file_range(in, &from, out, &to, want, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if ((n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                           || errno == EBADF || errno == EPERM || errno == ETXTBSY))
                || n == 0) {
                // No copy in the kernel here; or the end, which the plain read tells for sure.
                kernel = false;
                // copied has not moved, so the plain read takes over at exactly this offset and
                // stays in charge for the rest of this call.
                continue;
            }
        } else {
            if (!buf)
                buf.reset(new char[kPlainBlock]);
            n = ::pread(in, buf.get(), std::min(want, kPlainBlock), off_t(inOff + copied));
            if (n < 0 && errno == EINTR)
                continue;
            // The source's end is a success even if fewer than count bytes came; a caller that
            // needs them all must compare copied, as DoSplit does.
            if (n == 0)
                break;
            if (n > 0 && !WriteFullAt(out, buf.get(), std::size_t(n), outOff + copied))
                return ErrnoToWin32(errno);
        }
        if (n < 0)
            return ErrnoToWin32(errno);
        copied += std::uint64_t(n);
        // The step is already in copied when the callback is asked, so a cancelled copy still
        // reports it.
        if (!afterStep(copied - std::uint64_t(n), std::size_t(n)))
            return ERROR_CANCELLED;
    }
    return ERROR_SUCCESS;
}

} // namespace

// ---- the splitter ----------------------------------------------------------------------------

void TKRFileSplitter::Progress(int kind, const QString& text, std::int64_t value)
{
    if (OnProgress)
        OnProgress(this, kind, text, value);
}

void TKRFileSplitter::Split(const QString& destBase)
{
    DoSplit(destBase);
}

void TKRFileSplitter::DoSplit(const QString& destBase)
{
    LastError = ERROR_SUCCESS;
    Aborted = false;
    TReadFile src;
    if (const DWORD e = src.Open(FileName)) {
        LastError = e;
        return;
    }
    const std::uint64_t size = src.Size;
    // Nothing to split: LastError stays ERROR_SUCCESS, no file is made and no progress is sent,
    // not even spEnd.
    if (PieceSize == 0 || PieceSize >= size)
        return;
    const std::uint64_t pieces = size / PieceSize + (size % PieceSize ? 1 : 0);
    Progress(spTotal, {}, std::int64_t(size));
    Progress(spCount, {}, std::int64_t(pieces));

    // The sum is taken from the source's copied ranges beside the copy.
    TCrcOfRanges crc;
    std::uint64_t at = 0;
    for (std::uint64_t i = 1; i <= pieces && LastError == ERROR_SUCCESS; ++i) {
        if (Aborted) {
            LastError = ERROR_CANCELLED;
            break;
        }
        const QString piecePath = SplitPieceName(destBase, int(i));
        TWriteFile piece;
        if (const DWORD e = piece.Create(piecePath, Overwrite)) {
            LastError = e;
            break;
        }
        // The last piece takes the rest: 10 bytes in pieces of 4 leave 10 - 4 * 2 = 2. An exact
        // multiple gives a full last piece.
        const std::uint64_t pieceBytes = i < pieces ? PieceSize : size - PieceSize * (pieces - 1);
        Progress(spItemStart, piecePath, std::int64_t(pieceBytes));
        std::uint64_t copied = 0;
        LastError = CopySteps(src.Fd, at, piece.Fd, 0, pieceBytes, false, BufferSize,
                              [&](std::uint64_t done, std::size_t n) {
                                  crc.Add(src.Fd, at + done, n);
                                  Progress(spBytes, {}, std::int64_t(n));
                                  return !Aborted;
                              }, copied);
        at += copied;
        if (LastError == ERROR_SUCCESS && copied < pieceBytes)
            LastError = ERROR_HANDLE_EOF; // the source shrank while it was split
        // Closing can bring up a write error that was held back until then, so it counts, but it
        // never replaces an earlier error.
        if (const DWORD e = piece.Close(); e && LastError == ERROR_SUCCESS)
            LastError = e;
    }
    std::uint32_t sum = 0;
    // Called after a failed copy too; its own error is kept only if there was none before.
    if (const DWORD e = crc.Finish(sum); e && LastError == ERROR_SUCCESS)
        LastError = e;
    // The info file is written last, so it appears only once every piece is complete and the sum
    // is known.
    if (LastError == ERROR_SUCCESS) {
        QString name = FileName.mid(FileName.lastIndexOf(u'/') + 1);
        // A line-based file holds no line break of a name: such a name is left out.
        if (name.contains(u'\n') || name.contains(u'\r'))
            name.clear();
        // The sum is written without leading zeros, so 0x0000AB12 becomes "AB12"; ReadSplitInfo
        // parses it as a hexadecimal number, so the width does not matter.
        const QByteArray info = "filename=" + platform::EncodeName(name) + "\r\nsize=" + QByteArray::number(size)
                              + "\r\ncrc32=" + QByteArray::number(sum, 16).toUpper() + "\r\n";
        TWriteFile out;
        DWORD e = out.Create(destBase + QStringLiteral(".crc"), Overwrite);
        if (!e && !WriteFull(out.Fd, info.constData(), size_t(info.size())))
            e = ErrnoToWin32(errno);
        if (const DWORD c = out.Close(); !e)
            e = c;
        LastError = e;
    }
    Progress(spEnd, {}, 0);
}

void TKRFileSplitter::JoinFiles()
{
    if (TextMode)
        JoinText();
    else
        JoinBinary();
}

// Without an InfoFile nothing is compared and LastError stays as it is. Any mismatch sets
// LastError, which is what keeps JoinBinary from publishing the file.
void TKRFileSplitter::Verify(std::uint64_t bytes, std::uint32_t crc)
{
    Check = qjcNotChecked;
    if (InfoFile.isEmpty())
        return;
    TKRSplitInfo info;
    // An info file that gives neither size nor sum proves nothing, so it is an error and Check
    // stays qjcNotChecked.
    if (!ReadSplitInfo(InfoFile, info) || (!info.HasSize && !info.HasCrc)) {
        LastError = ERROR_INVALID_DATA;
        return;
    }
    // The size goes first, so a join with both wrong is reported as a size mismatch. A value the
    // info file lacks is not held against the join.
    if (info.HasSize && info.Size != bytes) {
        Check = qjcSizeMismatch;
        LastError = ERROR_HANDLE_EOF;
    } else if (info.HasCrc && info.Crc != crc) {
        Check = qjcCrcMismatch;
        LastError = ERROR_CRC;
    } else {
        Check = qjcMatch;
    }
}

void TKRFileSplitter::JoinBinary()
{
    // Returns before the resets, so LastError and Check keep what an earlier run left.
    if (FileList.isEmpty())
        return;
    LastError = ERROR_SUCCESS;
    Aborted = false;
    Check = qjcNotChecked;
    JoinedBytes = 0;

    int header = 0;
    // Only a first piece named ".001" is searched for a header; in other files a digit before a
    // slash is taken as plain data.
    if (FileList.first().endsWith(QStringLiteral(".001"), Qt::CaseInsensitive)) {
        QByteArray head;
        if (ReadFileHead(FileList.first(), 256, head) == ERROR_SUCCESS)
            header = SplitHeaderLength(head.constData(), int(head.size()));
    }
    if (OnProgress) {
        std::uint64_t total = 0;
        for (const QString& p : FileList)
            total += FileSizeOf(p);
        Progress(spTotal, {}, std::int64_t(total));
        Progress(spCount, {}, FileList.size());
    }

    TNewFile target;
    if (const DWORD e = target.Create(FileName)) {
        LastError = e;
        Progress(spEnd, {}, 0);
        return;
    }
    // The sum is taken from the joined file itself, read back beside the copy: what is checked
    // is what was written.
    TCrcOfRanges crc;
    for (qsizetype i = 0; i < FileList.size() && LastError == ERROR_SUCCESS; ++i) {
        if (Aborted) {
            LastError = ERROR_CANCELLED;
            break;
        }
        TReadFile piece;
        const DWORD e = piece.Open(FileList[i]);
        Progress(spItemStart, FileList[i], std::int64_t(piece.Size));
        if (e) {
            LastError = e;
            break;
        }
        // The header belongs to the first piece alone. With a header of 10 bytes that piece is
        // copied from offset 10, and later ones from 0.
        const std::uint64_t skip = i == 0 ? std::uint64_t(header) : 0;
        std::uint64_t copied = 0;
        LastError = CopySteps(piece.Fd, skip, target.Fd, JoinedBytes, 0, true, BufferSize,
                              [&](std::uint64_t done, std::size_t n) {
                                  // JoinedBytes grows only after CopySteps returns, so here it is
                                  // still the offset at which this piece begins in the target.
                                  crc.Add(target.Fd, JoinedBytes + done, n);
                                  Progress(spBytes, {}, std::int64_t(n));
                                  return !Aborted;
                              }, copied);
        JoinedBytes += copied;
    }
    std::uint32_t sum = 0;
    if (const DWORD e = crc.Finish(sum); e && LastError == ERROR_SUCCESS)
        LastError = e;
    if (LastError == ERROR_SUCCESS)
        Verify(JoinedBytes, sum);
    // Comes after the sum and Verify on purpose: a failed copy, a cancel or a mismatch ends
    // without publishing.
    if (LastError == ERROR_SUCCESS)
        LastError = target.Publish();
    Progress(spEnd, {}, 0);
}

// Reads every piece into memory before the target is created, so a cancel or an unreadable piece
// ends with no target begun. The info file is not consulted, and Check stays qjcNotChecked.
void TKRFileSplitter::JoinText()
{
    if (FileList.isEmpty())
        return;
    LastError = ERROR_SUCCESS;
    Aborted = false;
    Check = qjcNotChecked;
    // Pieces are decoded as one stream while their encoding stays the same, so that a character
    // or a line that a piece boundary cut in two comes out whole.
    QString text;
    bool anyNotAnsi = false;
    TKRTextEncoding last = qteAnsi;
    std::unique_ptr<QStringDecoder> decoder;
    QStringConverter::Encoding lastConv = QStringConverter::Utf8;
    for (const QString& path : FileList) {
        if (Aborted) {
            LastError = ERROR_CANCELLED;
            return;
        }
        QByteArray bytes;
        if (const DWORD e = ReadWholeFile(path, bytes)) {
            LastError = e;
            return;
        }
        const TKRTextEncoding enc = DetectFileEncoding(path);
        const int bom = enc == qteUtf8 ? 3 : (enc == qteUtf16LE || enc == qteUtf16BE) ? 2 : 0;
        // The system's 8-bit text is UTF-8 here: such pieces and UTF-8 ones are one stream.
        const auto conv = enc == qteUtf16LE ? QStringConverter::Utf16LE
                        : enc == qteUtf16BE ? QStringConverter::Utf16BE : QStringConverter::Utf8;
        if (!decoder || conv != lastConv) {
            if (decoder)
                text += decoder->decode(QByteArrayView());
            // The marks are cut off by hand below, so the decoder is told not to drop one itself:
            // a further U+FEFF at the start is text and is kept.
            decoder = std::make_unique<QStringDecoder>(conv, QStringConverter::Flag::ConvertInitialBom);
            lastConv = conv;
        }
        // The piece was opened a second time to detect its encoding, so bytes may be shorter than
        // the mark found there; the minimum keeps sliced within range.
        text += decoder->decode(QByteArrayView(bytes).sliced(qMin<qsizetype>(bom, bytes.size())));
        anyNotAnsi = anyNotAnsi || enc != qteAnsi;
        last = enc;
    }
    // The last piece sets the output encoding, unless it is qteAnsi while an earlier one carried a
    // mark; then UTF-16LE is used. Unmarked then UTF-8 gives qteUtf8, UTF-8 then unmarked gives
    // qteUtf16LE, and all unmarked stays qteAnsi.
    const TKRTextEncoding out = !anyNotAnsi || last != qteAnsi ? last : qteUtf16LE;
    QByteArray data;
    // The pieces' own marks were removed while decoding, so each marked encoding gets a single new
    // one at the front.
    switch (out) {
    case qteUtf16LE: data = "\xFF\xFE" + QStringEncoder(QStringConverter::Utf16LE).encode(text); break;
    case qteUtf16BE: data = "\xFE\xFF" + QStringEncoder(QStringConverter::Utf16BE).encode(text); break;
    case qteUtf8: data = "\xEF\xBB\xBF" + text.toUtf8(); break;
    default: data = text.toUtf8(); break;
    }
    TNewFile target;
    if (const DWORD e = target.Create(FileName)) {
        LastError = e;
        return;
    }
    if (!WriteFull(target.Fd, data.constData(), size_t(data.size()))) {
        LastError = ErrnoToWin32(errno);
        return;
    }
    LastError = target.Publish();
}
