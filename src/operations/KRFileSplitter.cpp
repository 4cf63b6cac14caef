#include "operations/KRFileSplitter.h"

#include "operations/ToolFiles.h"
#include "platform/NameCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace KRTools;

QString SplitPieceName(const QString& base, int number)
{
    return base + QString::asprintf(".%03d", number);
}

bool ReadSplitInfo(const QString& path, TKRSplitInfo& info)
{
    info = {};
    QByteArray bytes;
    if (ReadSmallFile(path, 64 * 1024, bytes) != ERROR_SUCCESS)
        return false;
    const QString text = DecodeText(bytes);
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView l = line.endsWith(u'\r') ? line.chopped(1) : line;
        const qsizetype eq = l.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = l.left(eq).trimmed().toString().toLower();
        const QStringView value = l.mid(eq + 1);
        bool ok = false;
        if (key == u"filename") {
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

QStringList ExistingSplitOutputs(const QString& base, std::uint64_t fileSize, std::uint64_t pieceSize)
{
    QStringList found;
    if (pieceSize == 0 || pieceSize >= fileSize)
        return found;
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
    if (PieceSize == 0 || PieceSize >= size)
        return;
    const std::uint64_t pieces = size / PieceSize + (size % PieceSize ? 1 : 0);
    Progress(spTotal, {}, std::int64_t(size));
    Progress(spCount, {}, std::int64_t(pieces));

    TCrcPipe crc(BufferSize);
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
        const std::uint64_t pieceBytes = i < pieces ? PieceSize : size - PieceSize * (pieces - 1);
        Progress(spItemStart, piecePath, std::int64_t(pieceBytes));
        std::uint64_t left = pieceBytes;
        while (left > 0) {
            char* buf = crc.Buffer();
            const ssize_t n = ReadFull(src.Fd, buf, size_t(std::min<std::uint64_t>(left, BufferSize)));
            if (n < 0) {
                LastError = ErrnoToWin32(errno);
                break;
            }
            if (n == 0) {
                LastError = ERROR_HANDLE_EOF; // the source shrank while it was split
                break;
            }
            crc.Submit(buf, size_t(n));
            if (!WriteFull(piece.Fd, buf, size_t(n))) {
                LastError = ErrnoToWin32(errno);
                break;
            }
            left -= std::uint64_t(n);
            Progress(spBytes, {}, n);
            if (Aborted) {
                LastError = ERROR_CANCELLED;
                break;
            }
        }
        if (const DWORD e = piece.Close(); e && LastError == ERROR_SUCCESS)
            LastError = e;
    }
    const std::uint32_t sum = crc.Finish();
    if (LastError == ERROR_SUCCESS) {
        QString name = FileName.mid(FileName.lastIndexOf(u'/') + 1);
        // A line-based file holds no line break of a name: such a name is left out.
        if (name.contains(u'\n') || name.contains(u'\r'))
            name.clear();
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

void TKRFileSplitter::Verify(std::uint64_t bytes, std::uint32_t crc)
{
    Check = qjcNotChecked;
    if (InfoFile.isEmpty())
        return;
    TKRSplitInfo info;
    if (!ReadSplitInfo(InfoFile, info) || (!info.HasSize && !info.HasCrc)) {
        LastError = ERROR_INVALID_DATA;
        return;
    }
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
    if (FileList.isEmpty())
        return;
    LastError = ERROR_SUCCESS;
    Aborted = false;
    Check = qjcNotChecked;
    JoinedBytes = 0;

    int header = 0;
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
    TCrcPipe crc(BufferSize);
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
        if (i == 0 && header > 0 && ::lseek(piece.Fd, header, SEEK_SET) < 0) {
            LastError = ErrnoToWin32(errno);
            break;
        }
        for (;;) {
            char* buf = crc.Buffer();
            const ssize_t n = ReadFull(piece.Fd, buf, BufferSize);
            if (n < 0) {
                LastError = ErrnoToWin32(errno);
                break;
            }
            if (Aborted) {
                LastError = ERROR_CANCELLED;
                break;
            }
            if (n == 0)
                break;
            crc.Submit(buf, size_t(n));
            if (!WriteFull(target.Fd, buf, size_t(n))) {
                LastError = ErrnoToWin32(errno);
                break;
            }
            JoinedBytes += std::uint64_t(n);
            Progress(spBytes, {}, n);
        }
    }
    const std::uint32_t sum = crc.Finish();
    if (LastError == ERROR_SUCCESS)
        Verify(JoinedBytes, sum);
    if (LastError == ERROR_SUCCESS)
        LastError = target.Publish();
    Progress(spEnd, {}, 0);
}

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
            decoder = std::make_unique<QStringDecoder>(conv, QStringConverter::Flag::ConvertInitialBom);
            lastConv = conv;
        }
        text += decoder->decode(QByteArrayView(bytes).sliced(qMin<qsizetype>(bom, bytes.size())));
        anyNotAnsi = anyNotAnsi || enc != qteAnsi;
        last = enc;
    }
    const TKRTextEncoding out = !anyNotAnsi || last != qteAnsi ? last : qteUtf16LE;
    QByteArray data;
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
