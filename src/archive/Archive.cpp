#include "archive/Archive.h"
#include "archive/OwnTemporaries.h"

#include "archive/ArchiveChecks.h"
#include "archive/ArchiveExtract.h"
#include "archive/ExternalArchiveArg.h"
#include "shell/Common.h"
#include "shell/LangManager.h"
#include "platform/NameCodec.h"
#include "platform/FileOps.h"
#include "platform/LazyLibrary.h"
#include "platform/Paths.h"
#include "platform/Spawn.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// --- kinds and texts --------------------------------------------------------------------------

TKRArchiveKind ArchiveKindFromExt(const QString& fileName, bool never)
{
    if (never)
        return akNone;
    const QString name = platform::LastComponent(fileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return akNone;
    const QString ext = name.mid(dot).toUpper();
    static const struct { const char16_t* ext; TKRArchiveKind kind; } table[] = {
        {u".ZIP", akZIP}, {u".RAR", akRAR}, {u".ALZ", akALZ}, {u".ARJ", akARJ}, {u".7Z", akSevenZip},
        {u".TAR", akTAR}, {u".BZ2", akBZ2}, {u".CAB", akCAB}, {u".ISO", akISO}, {u".EGG", akEGG},
        {u".Z", akZ}, {u".LZH", akLZH},
        // Beyond the classic table: compressed tars by their short names, and single streams.
        {u".LHA", akLZH}, {u".TGZ", akTAR}, {u".TBZ", akTAR}, {u".TBZ2", akTAR}, {u".TXZ", akTAR},
        {u".TZST", akTAR}, {u".TLZ", akTAR}, {u".GZ", akGZ}, {u".XZ", akXZ}, {u".ZST", akZSTD},
        {u".LZMA", akLZMA}, {u".LZ", akLZMA}, {u".LZ4", akLZ4},
    };
    for (const auto& t : table)
        if (ext == QStringView(t.ext))
            return t.kind;
    // Volume parts: .r01, .a00, .001 (of a .7z), and the .z01 parts of a split ZIP.
    if (ext.size() == 4 && ext[2].isDigit() && ext[3].isDigit()) {
        if (ext[1] == u'R')
            return akRAR;
        if (ext[1] == u'A')
            return akALZ;
        if (ext[1] == u'Z')
            return akZIP;
        if (ext[1].isDigit() && name.contains(QStringLiteral(".7z"), Qt::CaseInsensitive))
            return akSevenZip;
    }
    return akNone;
}

bool IsRegularFile(const QString& path)
{
    KRFileSys::TKRStat st;
    return !path.isEmpty() && KRFileSys::GetStat(path, st, true) == 0 && st.IsRegular;
}

QString ArkErrorText(int code)
{
    struct Range { int from, to; const char* key; const char* text; };
    static const Range table[] = {
        {1, 9, "CANNOT_OPEN_FILE", "Failed to open a compressed file."},
        {16, 19, "CANNOT_OPEN_FILE", "Failed to open a compressed file."},
        {21, 22, "CANNOT_OPEN_FILE", "Failed to open a compressed file."},
        {256, 257, "CANNOT_OPEN_FILE", "Failed to open a compressed file."},
        {768, 768, "CANNOT_OPEN_FILE", "Failed to open a compressed file."},
        {24, 24, "CANNOT_FIND_NEXTVOLUME", "Cannot find next part of a compressed file."},
        {87, 87, "CANNOT_FIND_NEXTVOLUME", "Cannot find next part of a compressed file."},
        {25, 25, "EXTRACT_FAILED", "Extraction failed. A compressed file may be corrupted."},
        {50, 50, "EXTRACT_FAILED", "Extraction failed. A compressed file may be corrupted."},
        {53, 53, "EXTRACT_FAILED", "Extraction failed. A compressed file may be corrupted."},
        {55, 57, "EXTRACT_FAILED", "Extraction failed. A compressed file may be corrupted."},
        {64, 67, "EXTRACT_FAILED", "Extraction failed. A compressed file may be corrupted."},
        {32, 33, "INVALID_PASSWORD", "Invalid Password"},
        {48, 49, "WRITE_FAILED", "Couldn't write a file."},
        {51, 52, "WRITE_FAILED", "Couldn't write a file."},
        {54, 54, "WRITE_FAILED", "Couldn't write a file."},
        {72, 73, "UNSUPPORTED_ARCHIVE_FILE", "Unspported compressed file. Or not a compressed file."},
        {88, 88, "UNSUPPORTED_ARCHIVE_FILE", "Unspported compressed file. Or not a compressed file."},
        {84, 84, "DISKISFULL", "Disk is full."},
        {96, 96, "RAR_INVALIDFILE_OR_CORRUPTED", "Invalid password or a compressed file may be corrupted."},
        {258, 258, "CANNOT_READFILE", "Couldn't read a file."},
        {769, 769, "7ZDLL_LOAD_FAILED", "Couldn't load 7z.dll file."},
        {1025, 1025, "CANNOT_CREATEFILE", "Couldn't create a file."},
        {68, 71, nullptr, "Ark Error"}, {80, 80, nullptr, "Ark Error"}, {82, 83, nullptr, "Ark Error"},
        {85, 85, nullptr, "Ark Error"}, {97, 97, nullptr, "Ark Error"}, {512, 513, nullptr, "Ark Error"},
        {1026, 1028, nullptr, "Ark Error"}, {2307, 2310, nullptr, "Ark Error"},
    };
    for (const Range& r : table) {
        if (code < r.from || code > r.to)
            continue;
        const QString text = r.key ? LangText(QLatin1String(r.key), QLatin1String(r.text)) : QString::fromLatin1(r.text);
        return text + QStringLiteral("(Error: %1)").arg(code);
    }
    return {};
}

namespace {
QString quotedName(const QString& path)
{
    return u'"' + platform::VisibleName(path) + u'"';
}

QString namingText(int code, const QString& archive, bool extracting)
{
    struct Text { const char* key; const char* text; };
    static const Text texts[2][2] = {
        {{"ARC_CANNOT_CREATE", "Couldn't create the archive %s."}, {"ARC_WRITE_FAILED", "Couldn't write the archive %s."}},
        {{"ARC_EXTRACT_CANNOT_CREATE", "Couldn't create a file while extracting %s."},
         {"ARC_EXTRACT_WRITE_FAILED", "Couldn't write a file while extracting %s."}},
    };
    if (code != arkCannotCreate && code != arkWriteFailed)
        return ArkErrorText(code);
    const Text& t = texts[extracting ? 1 : 0][code == arkWriteFailed ? 1 : 0];
    return LangText(t.key, t.text).replace(QLatin1String("%s"), quotedName(archive));
}
} // namespace

QString ArkExtractErrorText(int code, const QString& archive) { return namingText(code, archive, true); }
QString ArkCompressErrorText(int code, const QString& archive) { return namingText(code, archive, false); }

QString ArkPathErrorText(const QString& path, int err)
{
    return quotedName(path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

// --- the library's handle -----------------------------------------------------------------------

namespace {

// What cleaning a stored name into its key takes.  Most names are already keys (no empty or "."
// component) and none of them can lead out: one pass over the name tells, with no split.
enum class NameShape { Key, Loose, Suspect };
NameShape shapeOf(QStringView name)
{
    const qsizetype n = name.size();
    if (n > 0 && name[0] == u'/')
        return NameShape::Suspect;
    NameShape shape = NameShape::Key;
    qsizetype start = 0; // of the current component
    for (qsizetype i = 0; i <= n; ++i) {
        const char16_t c = i < n ? name[i].unicode() : u'/';
        if (c == 0 || (c == u'.' && i + 1 < n && name[i + 1] == u'.'))
            return NameShape::Suspect; // NUL, or ".." that may be a component
        if (c != u'/')
            continue;
        const qsizetype len = i - start;
        if (len == 0 || (len == 1 && name[start] == u'.'))
            shape = NameShape::Loose;
        start = i + 1;
    }
    return shape;
}

QString innerKey(const QString& path)
{
    QStringList parts;
    for (const QString& p : path.split(u'/')) {
        if (p.isEmpty() || p == u"." || p == u"..")
            continue;
        parts.push_back(p);
    }
    return parts.join(u'/');
}

// The mark before the stored name of an entry that leads out, as it is listed.
QString unsafeMark() { return LangText("ARC_UNSAFEMARK", "(unsafe) "); }

QString parentKey(const QString& key)
{
    const qsizetype slash = key.lastIndexOf(u'/');
    return slash < 0 ? QString() : key.left(slash);
}

QString lastName(const QString& key)
{
    const qsizetype slash = key.lastIndexOf(u'/');
    return slash < 0 ? key : key.mid(slash + 1);
}

DWORD composeAttributes(const QString& name, bool folder, bool link, quint32 mode)
{
    DWORD a = 0;
    if (folder)
        a |= FILE_ATTRIBUTE_DIRECTORY;
    if (link)
        a |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (name.startsWith(u'.'))
        a |= FILE_ATTRIBUTE_HIDDEN;
    if (mode && !(mode & 0200))
        a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

bool isStreamKind(TKRArchiveKind k)
{
    return k == akBZ2 || k == akZ || k == akGZ || k == akXZ || k == akZSTD || k == akLZMA || k == akLZ4;
}

struct ReadHandle {
    struct archive* a = nullptr;
    std::vector<QByteArray> names; // the parts, kept alive for the library
    std::vector<const char*> cnames;
    ~ReadHandle()
    {
        if (a)
            archive_read_free(a);
    }
};

QString libraryText(struct archive* a)
{
    const char* s = a ? archive_error_string(a) : nullptr;
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

// The passphrase callback: libarchive asks again after a wrong passphrase, so the question loop
// is the library's; a cancelled question ends it.
struct ArchivePassphrase {
    TKRArchive* self;
    QString name;
    QByteArray current;
    bool given = false; // FPassword offered once already
    static const char* callback(struct archive*, void* data)
    {
        auto* p = static_cast<ArchivePassphrase*>(data);
        QString password;
        if (!p->given && !p->self->FPassword.isEmpty()) {
            p->given = true;
            password = p->self->FPassword;
        } else if (!p->self->NextPassword(p->name, password)) {
            return nullptr;
        }
        p->current = password.toUtf8();
        return p->current.constData();
    }
};

bool TKRArchive::NextPassword(const QString& name, QString& password)
{
    if (FCancel || !OnPassword) {
        FCancel = true;
        return false;
    }
    bool cancel = false;
    ++FPasswordAsked;
    QString typed;
    OnPassword(this, name, typed, cancel);
    if (cancel || typed.isEmpty()) {
        FCancel = true;
        return false;
    }
    FPassword = typed;
    password = typed;
    return true;
}

namespace {

// zipOwnSums: the ZIP reader leaves out its own CRC of each entry's data (the caller sums it).
int openRead(ReadHandle& h, const QStringList& parts, bool raw, ArchivePassphrase* pass, bool zipOwnSums = false)
{
    h.a = archive_read_new();
    archive_read_support_filter_all(h.a);
    archive_read_support_format_all(h.a);
    if (zipOwnSums)
        archive_read_set_option(h.a, "zip", "ignorecrc32", "1");
    if (raw)
        archive_read_support_format_raw(h.a);
    if (pass)
        archive_read_set_passphrase_callback(h.a, pass, &ArchivePassphrase::callback);
    for (const QString& p : parts)
        h.names.push_back(platform::EncodeName(p));
    for (const QByteArray& n : h.names)
        h.cnames.push_back(n.constData());
    h.cnames.push_back(nullptr);
    // 64 KiB, the least the library takes for a disk file: the ZIP reader reads a whole block
    // at every entry's header, so larger blocks read the small entries' data twice over (once
    // when listing, again when extracting) and push it through the cache for nothing.
    return archive_read_open_filenames(h.a, h.cnames.data(), 64 * 1024);
}

} // namespace

ExternalArchiveArg::ExternalArchiveArg(const QString& path)
{
    const QStringList parts = TKRArchive::VolumeParts(path);
    const QString first = parts.first();
    Folder = KRFileSys::ParentOf(first);
    const QString name = platform::LastComponent(first);
    if (!platform::HasEscapedBytes(first)) {
        Arg = first;
    } else if (!platform::HasEscapedBytes(name)) {
        Arg = QStringLiteral("./") + name;
    } else if (parts.size() == 1) {
        Fd = ::open(platform::EncodeName(first).constData(), O_RDONLY | O_CLOEXEC);
        Arg = Fd >= 0 ? QStringLiteral("/dev/fd/%1").arg(Fd) : first;
    } else {
        // Each invalid byte as "_": the parts' names keep the pattern that links them.
        auto textName = [](QString n) {
            for (QChar& c : n)
                if (platform::IsEscapedByte(c))
                    c = u'_';
            return n;
        };
        Arg = first;
        Links = std::make_unique<QTemporaryDir>(OwnTempTemplate(QStringLiteral("KRVol")));
        if (!Links->isValid())
            return;
        for (const QString& part : parts) {
            const QString link = platform::JoinPath(Links->path(), textName(platform::LastComponent(part)));
            if (::symlink(platform::EncodeName(part).constData(), platform::EncodeName(link).constData()) != 0)
                return;
        }
        Arg = platform::JoinPath(Links->path(), textName(name));
    }
}

ExternalArchiveArg::~ExternalArchiveArg()
{
    if (Fd >= 0)
        ::close(Fd);
}

// --- the object -------------------------------------------------------------------------------

TKRArchive::TKRArchive() = default;
TKRArchive::~TKRArchive() = default;

void TKRArchive::Clear()
{
    FFolders.clear();
    FFiles.clear();
    FFolderIndex.clear();
    FFileIndex.clear();
    FLastParent = -1;
    FRootFolders.clear();
    FRootFiles.clear();
    FCurrentFolder.clear();
    FEntryCount = 0;
    FExternal = false;
    FRawStream = false;
    FUnpacked.reset();
}

void TKRArchive::ReportError(const QString& text)
{
    if (!text.isEmpty() && OnError)
        OnError(this, text);
}

void TKRArchive::ReportRefusals()
{
    if (FRefusals.empty())
        return;
    QStringList lines;
    for (const TKRArchiveRefusal& r : FRefusals)
        lines << QStringLiteral("%1: %2").arg(platform::VisibleName(r.InnerPath), r.Reason);
    ReportError(LangText("ARC_REFUSED", "These entries were not extracted:") + u'\n' + lines.join(u'\n'));
}

void TKRArchive::Fail(int code, const QString& libraryText)
{
    FErrorCode = code;
    // Only an extraction (or the unpacking before one) creates and writes files here.
    FErrorText = ArkExtractErrorText(code, FFileName);
    if (!libraryText.isEmpty())
        FErrorText = FErrorText.isEmpty() ? libraryText : FErrorText + u'\n' + libraryText;
}

QStringList TKRArchive::VolumeParts(const QString& path)
{
    const QString dir = KRFileSys::ParentOf(path);
    const QString name = platform::LastComponent(path);
    auto existing = [&](const QString& n) { return KRFileSys::Exists(platform::JoinPath(dir, n)); };
    // The patterns see the name with each invalid byte as one stand-in character (a regular
    // expression matches nothing in a text that holds them); the parts keep the real bytes.
    QString probe = name;
    for (QChar& c : probe)
        if (platform::IsEscapedByte(c))
            c = QChar(u'\uFFFD');
    QRegularExpressionMatch m;
    QStringList parts;
    // name.partN.rar
    static const QRegularExpression partRar(QStringLiteral("^(.*)\\.part(\\d+)\\.rar$"), QRegularExpression::CaseInsensitiveOption);
    if ((m = partRar.match(probe)).hasMatch()) {
        const QString base = name.left(m.capturedLength(1));
        const qsizetype width = m.captured(2).size();
        const QString ext = name.right(3);
        for (int i = 1;; ++i) {
            const QString n = base + QStringLiteral(".part%1.").arg(i, int(width), 10, QChar(u'0')) + ext;
            if (!existing(n))
                break;
            parts << platform::JoinPath(dir, n);
        }
        return parts.isEmpty() ? QStringList{path} : parts;
    }
    // name.7z.001, name.zip.001 and the like: numbered pieces of one stream.
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\.(\\d{3})$"));
    if ((m = numbered.match(probe)).hasMatch()) {
        const QString base = name.left(m.capturedLength(1));
        for (int i = 1;; ++i) {
            const QString n = base + QStringLiteral(".%1").arg(i, 3, 10, QChar(u'0'));
            if (!existing(n))
                break;
            parts << platform::JoinPath(dir, n);
        }
        return parts.isEmpty() ? QStringList{path} : parts;
    }
    // name.rar, name.r00, name.r01 ... and name.z01 ... name.zip (the .zip last).
    static const QRegularExpression rVol(QStringLiteral("^(.*)\\.(rar|r\\d\\d)$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression zVol(QStringLiteral("^(.*)\\.(zip|z\\d\\d)$"), QRegularExpression::CaseInsensitiveOption);
    const bool rar = (m = rVol.match(probe)).hasMatch();
    if (!rar)
        m = zVol.match(probe);
    if (m.hasMatch()) {
        const QString base = name.left(m.capturedLength(1));
        const QChar letter = rar ? u'r' : u'z';
        const QString mainName = base + (rar ? QStringLiteral(".rar") : QStringLiteral(".zip"));
        QStringList numberedParts;
        for (int i = rar ? 0 : 1; i < 100; ++i) {
            const QString number = QStringLiteral("%1").arg(i, 2, 10, QChar(u'0'));
            QString n = base + u'.' + letter + number;
            if (!existing(n)) {
                n = base + u'.' + letter.toUpper() + number;
                if (!existing(n)) {
                    if (rar && i == 0)
                        continue;
                    break;
                }
            }
            numberedParts << platform::JoinPath(dir, n);
        }
        if (numberedParts.isEmpty())
            return {path};
        const QString mainPath = platform::JoinPath(dir, existing(mainName) ? mainName : name);
        if (rar)
            return QStringList{mainPath} + numberedParts;
        return numberedParts + QStringList{mainPath};
    }
    return {path};
}

QString TKRArchive::LsarProgram() { return QStandardPaths::findExecutable(QStringLiteral("lsar")); }
QString TKRArchive::UnarProgram() { return QStandardPaths::findExecutable(QStringLiteral("unar")); }

int TKRArchive::EnsureFolder(const QString& key, FILETIME64 time)
{
    if (key.isEmpty())
        return -1;
    if (auto it = FFolderIndex.constFind(key); it != FFolderIndex.constEnd())
        return *it;
    const int parent = EnsureFolder(parentKey(key), time);
    auto item = std::make_unique<TKRArchiveItem>();
    item->Key = key;
    item->Name = lastName(key);
    item->Attributes = composeAttributes(item->Name, true, false, 0);
    item->Time = time;
    item->ParentIndex = parent;
    const int index = int(FFolders.size());
    FFolders.push_back(std::move(item));
    FFolderIndex.insert(key, index);
    (parent < 0 ? FRootFolders : FFolders[size_t(parent)]->ChildFolders).push_back(index);
    return index;
}

int TKRArchive::EnsureParent(const QString& key, qsizetype slash, FILETIME64 time)
{
    if (slash < 0)
        return -1;
    // Entries of one folder mostly come one after another: the folder of the last entry is
    // looked at before the index.
    const QStringView parent = QStringView(key).left(slash);
    if (FLastParent >= 0 && FFolders[size_t(FLastParent)]->Key == parent)
        return FLastParent;
    FLastParent = EnsureFolder(parent.toString(), time);
    return FLastParent;
}

void TKRArchive::AddEntry(TKRArchiveItem item, bool isFolder)
{
    AddEntry(std::make_unique<TKRArchiveItem>(std::move(item)), isFolder);
}

void TKRArchive::AddEntry(std::unique_ptr<TKRArchiveItem> entry, bool isFolder)
{
    TKRArchiveItem& item = *entry;
    // Only a name with a leading "/", "..", or a NUL can lead out.
    const NameShape shape = shapeOf(item.Key);
    if (shape != NameShape::Key) {
        const QString key = innerKey(item.Key);
        if (key.isEmpty())
            return; // "./" and the like: the destination itself
        if (QString why = shape == NameShape::Suspect ? TKRExtractTarget::CheckInnerPath(item.Key, nullptr) : QString(); !why.isEmpty()) {
            item.Unsafe = std::move(why);
            item.Name = unsafeMark() + item.Key;
            item.Key = u'/' + item.Name;
            item.Link = item.Link || !item.LinkTarget.isEmpty();
            item.Attributes = composeAttributes(QString(), false, item.Link, item.Mode);
            item.ParentIndex = -1;
            if (auto it = FFileIndex.constFind(item.Key); it != FFileIndex.constEnd()) {
                *FFiles[size_t(*it)] = std::move(item);
                return;
            }
            FFiles.push_back(std::move(entry));
            FFileIndex.insert(FFiles.back()->Key, int(FFiles.size()) - 1);
            FRootFiles.push_back(int(FFiles.size()) - 1);
            return;
        }
        item.Key = key;
    }
    const qsizetype slash = item.Key.lastIndexOf(u'/');
    item.Name = slash < 0 ? item.Key : item.Key.mid(slash + 1);
    item.Link = !isFolder && (item.Link || !item.LinkTarget.isEmpty());
    item.Attributes = composeAttributes(item.Name, isFolder, item.Link, item.Mode);
    if (isFolder) {
        const int index = EnsureFolder(item.Key, item.Time);
        TKRArchiveItem& f = *FFolders[size_t(index)];
        f.LibIndex = item.LibIndex;
        f.Time = item.Time;
        f.Mode = item.Mode;
        f.Attributes = item.Attributes;
        return;
    }
    // One look-up both finds a name stored before and books a new one.
    const qsizetype known = FFileIndex.size();
    int& slot = FFileIndex[item.Key];
    if (FFileIndex.size() == known) {
        // A name stored twice (an appended tar) stands for its last copy.
        TKRArchiveItem& f = *FFiles[size_t(slot)];
        const int parent = f.ParentIndex;
        f = std::move(item);
        f.ParentIndex = parent;
        return;
    }
    const int index = int(FFiles.size());
    slot = index;
    item.ParentIndex = EnsureParent(item.Key, slash, item.Time);
    const int parent = item.ParentIndex;
    FFiles.push_back(std::move(entry));
    (parent < 0 ? FRootFiles : FFolders[size_t(parent)]->ChildFiles).push_back(index);
}

void TKRArchive::Open(const QString& path)
{
    if (!FOpenedName.isEmpty() && path == FOpenedName)
        return;
    FOpenedName = path;
    FFileName = path;
    FPassword.clear();
    FPasswordAsked = 0;
    Clear();
    if (!KRFileSys::Exists(path) || ArchiveKindFromExt(path) == akNone)
        return;
    FErrorCode = 0;
    FErrorText.clear();
    if (TakeUnpacked())
        return;
    bool unsupported = false;
    if (ReadWithLibrary(unsupported))
        return;
    if (FCancel) {
        // A cancelled password question: no message.
        Clear();
        return;
    }
    if (unsupported && !LsarProgram().isEmpty()) {
        const int code = FErrorCode;
        const QString text = FErrorText;
        Clear();
        FErrorCode = 0;
        FErrorText.clear();
        if (ReadWithLsar())
            return;
        if (FCancel) {
            Clear();
            return;
        }
        if (FErrorCode == 0) {
            FErrorCode = code;
            FErrorText = text;
        }
    }
    Clear();
    ReportError(FErrorText);
}

bool TKRArchive::OpenLibrary()
{
    QString missing;
    if (platform::LoadArchive(&missing))
        return true;
    Fail(arkCannotOpen, missing);
    return false;
}

bool TKRArchive::ReadWithLibrary(bool& unsupported)
{
    if (!OpenLibrary()) {
        // The external reader, when installed, may read it still.
        unsupported = true;
        return false;
    }
    const TKRArchiveKind kind = ArchiveKindFromExt(FFileName);
    ArchivePassphrase pass{this, platform::LastComponent(FFileName), {}, false};
    ReadHandle h;
    const QStringList parts = VolumeParts(FFileName);
    if (openRead(h, parts, isStreamKind(kind), &pass) != ARCHIVE_OK) {
        const int err = archive_errno(h.a);
        const QString text = libraryText(h.a);
        if (FCancel)
            return false;
        if (err == ENOENT || err == EACCES || err == EISDIR) {
            Fail(arkCannotOpen, Win32ErrorText(ErrnoToWin32(err)));
        } else {
            unsupported = true;
            Fail(arkUnsupported, text);
        }
        return false;
    }
    struct archive_entry* e = nullptr;
    int index = 0;
    bool encrypted = false;
    // The entries go into the tree once all are read, when their number is known: the index of
    // names is made to size once rather than grown (and every name hashed again) step by step.
    std::vector<std::pair<std::unique_ptr<TKRArchiveItem>, bool>> entries;
    for (;;) {
        if (FCancel)
            return false; // the pane that asked stopped waiting
        const int r = archive_read_next_header(h.a, &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            const QString text = libraryText(h.a);
            if (FCancel)
                return false;
            // The format is known but the reader cannot go on: an encrypted header it cannot
            // open goes to the external reader, anything else is a damaged file.
            const bool encrypted = archive_read_has_encrypted_entries(h.a) > 0 || text.contains(QLatin1String("ncrypt"));
            unsupported = encrypted || index == 0;
            Fail(encrypted ? arkUnsupported : (index == 0 ? arkUnsupported : arkExtractFailed), text);
            return false;
        }
        if (index == 0 && archive_format(h.a) == ARCHIVE_FORMAT_RAW) {
            FRawStream = true;
            // One compressed stream: one file named after the archive without its extension;
            // its size is known only by reading it through.
            QString name = platform::LastComponent(FFileName);
            const qsizetype dot = name.lastIndexOf(u'.');
            if (dot > 0)
                name.truncate(dot);
            qint64 size = 0;
            const void* buf;
            size_t len;
            la_int64_t off;
            int rr;
            while ((rr = archive_read_data_block(h.a, &buf, &len, &off)) == ARCHIVE_OK)
                size = std::max<qint64>(size, off + qint64(len));
            if (rr != ARCHIVE_EOF) {
                Fail(arkExtractFailed, libraryText(h.a));
                return false;
            }
            struct stat st;
            TKRArchiveItem item;
            item.Key = name;
            item.Size = quint64(size);
            item.LibIndex = 0;
            item.Mode = 0644;
            if (::stat(platform::EncodeName(FFileName).constData(), &st) == 0)
                item.Time = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            AddEntry(std::move(item), false);
            FEntryCount = 1;
            return true;
        }
        auto entry = std::make_unique<TKRArchiveItem>();
        TKRArchiveItem& item = *entry;
        const char* p = archive_entry_pathname(e);
        if (!p)
            p = archive_entry_pathname_utf8(e);
        item.Key = p ? platform::DecodeName(p) : QString();
        item.Size = archive_entry_size_is_set(e) ? quint64(std::max<la_int64_t>(0, archive_entry_size(e))) : 0;
        item.Time = archive_entry_mtime_is_set(e) ? UnixToFileTime(archive_entry_mtime(e), archive_entry_mtime_nsec(e)) : 0;
        item.Mode = quint32(archive_entry_perm(e));
        item.LibIndex = index;
        item.Encrypted = archive_entry_is_encrypted(e);
        const mode_t type = archive_entry_filetype(e);
        if (type == AE_IFLNK) {
            const char* t = archive_entry_symlink(e);
            item.LinkTarget = t ? platform::DecodeName(t) : QString();
        }
        encrypted = encrypted || item.Encrypted;
        entries.emplace_back(std::move(entry), type == AE_IFDIR);
        ++index;
    }
    // The library decrypts the data of a ZIP alone: it lists a 7z or RAR whose data is encrypted
    // but cannot read it, so the external reader takes such an archive (else every password
    // would be found wrong).
    if (!encrypted && archive_format(h.a) == ARCHIVE_FORMAT_RAR_V5)
        encrypted = archivesums::Rar5HasEncryptedData(parts);
    if (encrypted && (archive_format(h.a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP) {
        unsupported = true;
        Fail(arkUnsupported, libraryText(h.a));
        return false;
    }
    FFileIndex.reserve(qsizetype(entries.size()));
    for (auto& [entry, folder] : entries)
        AddEntry(std::move(entry), folder);
    FEntryCount = index;
    return true;
}

bool TKRArchive::ReadWithLsar()
{
    const ExternalArchiveArg name(FFileName);
    platform::ChildProcess lsar;
    if (!lsar.Start(LsarProgram(), {QStringLiteral("-j"), QStringLiteral("--"), name.Arg}, name.Folder,
                    {.CaptureOutput = true, .Errors = platform::ChildProcess::ErrorsCaptured, .InheritFd = name.Fd})) {
        Fail(arkUnsupported);
        return false;
    }
    while (lsar.Pump(100)) {
        if (FCancel) {
            lsar.Kill();
            lsar.WaitForFinished(2000);
            return false;
        }
    }
    const QByteArray out = lsar.TakeOutput();
    if (!lsar.NormalExit() || lsar.ExitCode() != 0) {
        const QString why = QString::fromUtf8(lsar.TakeErrors()).trimmed();
        // lsar takes a password only on its command line, which every user can read: a 7z whose
        // names are encrypted is listed by 7zz instead, which reads it on its standard input;
        // any other is unpacked whole by unar, which reads it at its prompt.
        if (why.contains(QLatin1String("password")))
            return ArchiveKindFromExt(FFileName) == akSevenZip && !SevenZipProgram().isEmpty() ? ReadWith7zz() : ReadByUnpacking();
        Fail(arkUnsupported, why);
        return false;
    }
    if (!ReadExternalListing(out)) {
        Fail(arkUnsupported);
        return false;
    }
    return true;
}

QString TKRArchive::SevenZipProgram() { return QStandardPaths::findExecutable(QStringLiteral("7zz")); }
QString TKRArchive::ArjProgram() { return QStandardPaths::findExecutable(QStringLiteral("arj")); }

bool TKRArchive::ReadWith7zz()
{
    const ExternalArchiveArg name(FFileName);
    QString password = FPassword;
    for (;;) {
        if (password.isEmpty() && !NextPassword(platform::LastComponent(FFileName), password))
            return false;
        platform::ChildProcess p;
        if (!p.Start(SevenZipProgram(), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), QStringLiteral("-sccUTF-8"),
                                         QStringLiteral("--"), name.Arg},
                     name.Folder, {.InputPipe = true, .CaptureOutput = true, .Errors = platform::ChildProcess::ErrorsCaptured, .InheritFd = name.Fd})) {
            Fail(arkUnsupported);
            return false;
        }
        p.Write(password.toUtf8() + '\n');
        p.CloseInput();
        while (p.Pump(100)) {
            if (FCancel) {
                p.Kill();
                p.WaitForFinished(2000);
                return false;
            }
        }
        const QByteArray out = p.TakeOutput();
        const QByteArray errors = p.TakeErrors();
        if (p.NormalExit() && p.ExitCode() == 0 && ReadSevenZipListing(out)) {
            FPassword = password;
            return true;
        }
        if (!errors.contains("password")) {
            Fail(arkExtractFailed, QString::fromUtf8(errors).trimmed());
            return false;
        }
        password.clear(); // wrong: ask again
    }
}

bool TKRArchive::ReadSevenZipListing(const QByteArray& out)
{
    Clear();
    int index = 0;
    // One block of "Key = value" lines per entry, in the archive's order (the external
    // extractor's indexes), blocks apart by an empty line.
    const QList<QByteArray> blocks = out.split('\n');
    TKRArchiveItem item;
    bool any = false, folder = false;
    auto finish = [&] {
        if (!any)
            return;
        item.LibIndex = index++;
        item.Encrypted = true;
        AddEntry(std::move(item), folder);
        item = TKRArchiveItem();
        any = folder = false;
    };
    for (const QByteArray& raw : blocks) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.isEmpty()) {
            finish();
            continue;
        }
        const qsizetype eq = line.indexOf(" = ");
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 3);
        if (key == "Path") {
            finish();
            item.Key = QString::fromUtf8(value);
            any = true;
        } else if (key == "Size") {
            item.Size = value.toULongLong();
        } else if (key == "Packed Size") {
            item.PackedSize = value.toULongLong();
        } else if (key == "Modified") {
            const QDateTime when = QDateTime::fromString(QString::fromLatin1(value.left(19)), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (when.isValid())
                item.Time = UnixToFileTime(when.toSecsSinceEpoch());
        } else if (key == "Attributes") {
            // "D drwxr-xr-x", "A lrwxrwxrwx": the archive's own attribute letters, then, when a
            // Unix mode is stored, its type letter and permission bits.
            const qsizetype sp = value.indexOf(' ');
            folder = value.left(sp < 0 ? value.size() : sp).contains('D');
            if (sp > 0 && value.size() >= sp + 11) {
                const char type = value[sp + 1];
                folder = folder || type == 'd';
                item.Link = type == 'l';
                quint32 mode = 0;
                for (int i = 0; i < 9; ++i)
                    if (value[sp + 2 + i] != '-')
                        mode |= 1u << (8 - i);
                item.Mode = mode;
            }
        }
    }
    finish();
    FEntryCount = index;
    FExternal = true;
    return index > 0;
}

bool TKRArchive::ReadExternalListing(const QByteArray& out)
{
    Clear();
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    if (!doc.isObject())
        return false;
    const QJsonArray contents = doc.object().value(QStringLiteral("lsarContents")).toArray();
    int index = 0;
    for (const QJsonValue& v : contents) {
        const QJsonObject o = v.toObject();
        TKRArchiveItem item;
        item.Key = o.value(QStringLiteral("XADFileName")).toString();
        item.Size = quint64(o.value(QStringLiteral("XADFileSize")).toDouble());
        item.PackedSize = quint64(o.value(QStringLiteral("XADCompressedSize")).toDouble());
        const QDateTime t = QDateTime::fromString(o.value(QStringLiteral("XADLastModificationDate")).toString(),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
        // "+0000" is no time-zone abbreviation Qt reads: parse the offset by hand.
        const QString ts = o.value(QStringLiteral("XADLastModificationDate")).toString();
        QDateTime when = t;
        if (!when.isValid() && ts.size() >= 25) {
            when = QDateTime::fromString(ts.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            when.setTimeZone(QTimeZone::utc());
            const int sign = ts[20] == u'-' ? -1 : 1;
            const int offset = sign * (ts.mid(21, 2).toInt() * 3600 + ts.mid(23, 2).toInt() * 60);
            when = when.addSecs(-offset);
        }
        if (when.isValid())
            item.Time = UnixToFileTime(when.toSecsSinceEpoch());
        item.Mode = quint32(o.value(QStringLiteral("XADPosixPermissions")).toInt()) & 07777;
        item.LibIndex = o.contains(QStringLiteral("XADIndex")) ? o.value(QStringLiteral("XADIndex")).toInt() : index;
        item.Encrypted = o.value(QStringLiteral("XADIsEncrypted")).toInt() != 0;
        if (o.value(QStringLiteral("XADIsLink")).toInt())
            item.LinkTarget = o.value(QStringLiteral("XADLinkDestination")).toString();
        const bool folder = o.value(QStringLiteral("XADIsDirectory")).toInt() != 0;
        AddEntry(std::move(item), folder);
        ++index;
    }
    FEntryCount = index;
    FExternal = true;
    return true;
}

const TKRArchiveItem* TKRArchive::FindFolder(const QString& key) const
{
    auto it = FFolderIndex.constFind(key);
    return it == FFolderIndex.constEnd() ? nullptr : FFolders[size_t(*it)].get();
}

const TKRArchiveItem* TKRArchive::FindFile(const QString& key) const
{
    auto it = FFileIndex.constFind(key);
    return it == FFileIndex.constEnd() ? nullptr : FFiles[size_t(*it)].get();
}

QString TKRArchive::UnsafeKeyOf(const QString& listedName) const
{
    const TKRArchiveItem* f = FindFile(u'/' + listedName);
    return f && !f->Unsafe.isEmpty() ? f->Key : QString();
}

bool TKRArchive::IsUnsafeKey(const QString& innerPath)
{
    return innerPath.startsWith(u'/') && QStringView(innerPath).mid(1).startsWith(unsafeMark());
}

QString TKRArchive::StoredNameOfUnsafeKey(const QString& key)
{
    return IsUnsafeKey(key) ? key.mid(1 + unsafeMark().size()) : QString();
}

int TKRArchive::ListFolder(std::vector<const TKRArchiveItem*>& out, bool children) const
{
    if (!children)
        return int(out.size());
    const std::vector<int>* folders = &FRootFolders;
    const std::vector<int>* files = &FRootFiles;
    if (!FCurrentFolder.isEmpty()) {
        auto it = FFolderIndex.constFind(FCurrentFolder);
        if (it == FFolderIndex.constEnd())
            return 0;
        folders = &FFolders[size_t(*it)]->ChildFolders;
        files = &FFolders[size_t(*it)]->ChildFiles;
    }
    out.reserve(out.size() + folders->size() + files->size());
    for (int i : *folders)
        out.push_back(FFolders[size_t(i)].get());
    for (int i : *files)
        out.push_back(FFiles[size_t(i)].get());
    return int(out.size());
}

bool TKRArchive::ChangeFolder(const QString& path)
{
    QString target;
    if (path.isEmpty() || path == u"/" || path == u"\\") {
        target.clear();
    } else if (path == u"..") {
        target = parentKey(FCurrentFolder);
    } else {
        const QString joined = path.startsWith(u'/') ? path : FCurrentFolder + u'/' + path;
        QStringList parts;
        for (const QString& p : joined.split(u'/')) {
            if (p.isEmpty() || p == u".")
                continue;
            if (p == u"..") {
                if (!parts.isEmpty())
                    parts.removeLast();
                continue;
            }
            parts.push_back(p);
        }
        target = parts.join(u'/');
    }
    if (!target.isEmpty() && !FFolderIndex.contains(target))
        return false;
    FCurrentFolder = target;
    return true;
}

// --- extraction -------------------------------------------------------------------------------

bool TKRArchive::AskOverwrite(const TKRArchiveItem& entry, const QString& localPath, FILETIME64 existingTime)
{
    if (!OnOverwrite)
        return false; // without a question nothing already there is replaced
    if (!((FOverwriteMode & feApplyToAll) && !(FOverwriteMode & feRename)))
        FOverwriteMode = 0;
    TKRArchiveItem copy;
    copy.Name = entry.Key;
    copy.Key = entry.Key;
    copy.Size = entry.Size;
    copy.Attributes = entry.Attributes;
    copy.Time = entry.Time;
    OnOverwrite(this, &copy, localPath, FOverwriteMode);
    if (FOverwriteMode & feCancel) {
        FCancel = true;
        return false;
    }
    if (FOverwriteMode & feOverwrite)
        return true;
    if (FOverwriteMode & feOverwriteNewer)
        return entry.Time > existingTime;
    return false;
}

bool TKRArchive::Extract(const QString& destFolder)
{
    FRefusals.clear();
    FCancel = false;
    std::vector<int> chosen; // library indexes, in no particular order
    quint64 total = 0;
    auto take = [&](const TKRArchiveItem& it) {
        if (it.LibIndex >= 0) {
            chosen.push_back(it.LibIndex);
            total += it.Size;
        }
    };
    const bool all = FSelection.isEmpty();
    if (all) {
        for (const auto& f : FFolders)
            take(*f);
        for (const auto& f : FFiles)
            take(*f);
    } else {
        std::function<void(int)> takeFolder = [&](int index) {
            const TKRArchiveItem& f = *FFolders[size_t(index)];
            take(f);
            for (int c : f.ChildFolders)
                takeFolder(c);
            for (int c : f.ChildFiles)
                take(*FFiles[size_t(c)]);
        };
        for (const QString& line : FSelection) {
            // A marked entry is chosen by its own key alone; cleaning that key would make the
            // path of another entry of the tree.
            if (IsUnsafeKey(line)) {
                if (const TKRArchiveItem* u = FindFile(line))
                    take(*u);
                continue;
            }
            const QString key = innerKey(line);
            if (auto it = FFolderIndex.constFind(key); it != FFolderIndex.constEnd())
                takeFolder(*it);
            else if (const TKRArchiveItem* f = FindFile(key))
                take(*f);
        }
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    if (OnProgress) {
        OnProgress(this, apTotalSize, QString(), qint64(total));
        OnProgress(this, apItemCount, QString(), qint64(chosen.size()));
    }
    bool ok = false;
    struct Finished {
        TKRArchive* self;
        ~Finished()
        {
            if (self->OnProgress)
                self->OnProgress(self, apFinished, QString(), 0);
        }
    } finished{this};
    ok = FExternal ? ExtractWithUnar(destFolder, chosen, all) : ExtractWithLibrary(destFolder, chosen, all);
    return ok && FRefusals.empty() && !FCancel;
}

namespace {

// Overall progress by bytes, raised as a whole percentage when it changes.
struct Progress {
    TKRArchive* self;
    quint64 total;
    quint64 done = 0;
    int last = -1;
    void add(quint64 n)
    {
        done += n;
        const int pct = total ? int(std::min<quint64>(100, done * 100 / total)) : 100;
        if (pct != last && self->OnProgress) {
            last = pct;
            self->OnProgress(self, apProgress, QString(), pct);
        }
    }
};

bool isReadError(const TKRExtractTarget& target)
{
    return target.LastErrno() == EIO && !target.FReadError.isEmpty();
}

} // namespace

bool TKRArchive::TakeResult(TKRExtractTarget& target, int result, const QString& inner, bool readErrorStops, bool& ok)
{
    switch (result) {
    case TKRExtractTarget::erRefused:
        FRefusals.push_back({inner, target.LastReason()});
        return true;
    case TKRExtractTarget::erCancelled:
        return false;
    case TKRExtractTarget::erFailed:
        break;
    default:
        return true;
    }
    if (FCancel)
        return false;
    ok = false;
    // Nothing more fits: stop, the partial file is gone already.
    const bool full = target.LastErrno() == ENOSPC || target.LastErrno() == EDQUOT;
    const bool readError = isReadError(target);
    // Data that does not match the archive's figures: this entry alone is lost.
    const bool wrongData = target.LastErrno() == EBADMSG;
    // The entry is named with what became of it.
    const QString why = quotedName(inner) + QStringLiteral(": ") + target.LastReason();
    if (full) {
        FErrorCode = arkDiskFull;
        FErrorText = ArkExtractErrorText(arkWriteFailed, FFileName) + u'\n' + why;
    } else {
        Fail(readError || wrongData ? arkExtractFailed : arkWriteFailed, why);
    }
    ReportError(FErrorText);
    return !full && !(readError && readErrorStops);
}

bool TKRArchive::BelowExtractBase(QStringList& parts) const
{
    const QString base = innerKey(FExtractBase);
    if (base.isEmpty())
        return true;
    const QStringList prefix = base.split(u'/');
    // The folder itself is no entry of what is copied out of it.
    if (parts.size() <= prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (parts[i] != prefix[i])
            return false;
    parts.remove(0, prefix.size());
    return true;
}

bool TKRArchive::ExtractWithLibrary(const QString& destFolder, const std::vector<int>& chosen, bool)
{
    if (!OpenLibrary()) {
        ReportError(FErrorText);
        return false;
    }
    TKRExtractTarget target(destFolder);
    if (!target.IsOpen()) {
        Fail(arkCannotCreate, ArkPathErrorText(destFolder, target.OpenError()));
        ReportError(FErrorText);
        return false;
    }
    quint64 total = 0;
    for (const auto* list : {&FFolders, &FFiles})
        for (const auto& it : *list)
            if (it->LibIndex >= 0 && std::binary_search(chosen.begin(), chosen.end(), it->LibIndex))
                total += it->Size;
    Progress progress{this, total};
    const TKRArchiveKind kind = ArchiveKindFromExt(FFileName);
    // A wrong password can pass the short check of the older ZIP encryption and show only as a
    // damaged entry: then the password is asked again and the reading starts over at that entry.
    size_t next = 0;
    bool ok = true;
    // A ZIP's files are held to its directory's CRCs by our own sum over the bytes written; the
    // library's sum over the same bytes (with inflating, the extraction's largest cost) is left
    // out while every entry written is held so.  An entry that is not (no record of it, a link,
    // an encrypted entry: with the older ZIP encryption a wrong password shows only in the
    // library's check) starts the reading over at that entry with the library's sum on.
    const QStringList volumes = VolumeParts(FFileName);
    const archivesums::StoredChecks zipChecks = volumes.size() == 1 ? archivesums::ReadZipChecks(FFileName) : archivesums::StoredChecks();
    bool zipOwnSums = !zipChecks.isEmpty()
                      && std::none_of(FFiles.begin(), FFiles.end(), [](const std::unique_ptr<TKRArchiveItem>& it) { return it->Encrypted; });
    for (bool again = true; again;) {
    again = false;
    ArchivePassphrase pass{this, platform::LastComponent(FFileName), {}, false};
    ReadHandle h;
    if (openRead(h, volumes, isStreamKind(kind), &pass, zipOwnSums) != ARCHIVE_OK) {
        Fail(arkCannotOpen, libraryText(h.a));
        ReportError(FErrorText);
        return false;
    }
    // Index of each chosen entry's item, for the overwrite question and the raw stream's name.
    QHash<int, const TKRArchiveItem*> byIndex;
    for (const auto* list : {&FFolders, &FFiles})
        for (const auto& it : *list)
            if (it->LibIndex >= 0)
                byIndex.insert(it->LibIndex, it.get());
    // The CRCs of a ZIP, a RAR or a 7z, checked on the data as it is written (the library's own
    // check is its business: this one covers the writing, and what the library skips).
    archivesums::StoredChecks stored;
    bool storedRead = false;
    struct archive_entry* e = nullptr;
    for (int index = 0; next < chosen.size() && !FCancel; ++index) {
        const int r = archive_read_next_header(h.a, &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            Fail(FCancel ? 0 : arkExtractFailed, libraryText(h.a));
            ok = false;
            break;
        }
        if (!storedRead) {
            storedRead = true;
            const int format = archive_format(h.a);
            if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP)
                stored = zipChecks;
            else if (format == ARCHIVE_FORMAT_RAR_V5)
                stored = archivesums::ReadRar5Checks(volumes);
            else if (format == ARCHIVE_FORMAT_RAR)
                stored = archivesums::ReadRar4Checks(volumes);
            else if (format == ARCHIVE_FORMAT_7ZIP)
                stored = archivesums::Read7zChecks(volumes);
        }
        // Every entry takes its own record, chosen or not.  The records of names kept as UTF-16
        // (7z, RAR's Unicode names) go by the name's UTF-8 form.
        std::optional<archivesums::StoredCheck> check;
        if (!stored.isEmpty()) {
            const char* raw = archive_entry_pathname(e);
            auto it = stored.find(QByteArray(raw ? raw : ""));
            if (it == stored.end())
                if (const char* utf8 = archive_entry_pathname_utf8(e))
                    it = stored.find(QByteArray(utf8));
            if (it != stored.end() && !it->empty()) {
                check = it->front();
                it->pop_front();
            }
        }
        if (index != chosen[next])
            continue;
        ++next;
        const TKRArchiveItem* item = byIndex.value(index);
        QString inner;
        if (FRawStream && item) {
            inner = item->Key;
        } else {
            const char* p = archive_entry_pathname(e);
            if (!p)
                p = archive_entry_pathname_utf8(e);
            inner = p ? platform::DecodeName(p) : QString();
        }
        QStringList parts;
        const QString why = TKRExtractTarget::CheckInnerPath(inner, &parts);
        if (!why.isEmpty()) {
            FRefusals.push_back({inner, why});
            continue;
        }
        if (!BelowExtractBase(parts))
            continue;
        const TKRArchiveItem fallback;
        const TKRArchiveItem& entry = item ? *item : fallback;
        auto ask = [&](const QString& local, FILETIME64 existing) {
            if (AskOverwrite(entry, local, existing))
                return TKRExtractTarget::erWritten;
            return FCancel ? TKRExtractTarget::erCancelled : TKRExtractTarget::erSkipped;
        };
        TKRExtractTarget::TResult res;
        const mode_t type = archive_entry_filetype(e);
        const char* hard = archive_entry_hardlink(e);
        TKRExtractTarget::TExpect expect;
        if (archive_entry_size_is_set(e) && !archive_entry_sparse_count(e))
            expect.Size = archive_entry_size(e);
        // A record whose size differs is another entry's (a name the library converted).
        if (check && (expect.Size < 0 || quint64(expect.Size) == check->size)) {
            expect.HasCrc = true;
            expect.Crc = check->crc;
        }
        // An entry our sum does not hold: over again from here, with the library's sum.
        if (zipOwnSums && type != AE_IFDIR && !((type == AE_IFREG || type == 0) && !hard && expect.HasCrc && !archive_entry_is_encrypted(e))) {
            zipOwnSums = false;
            --next;
            again = true;
            break;
        }
        const qint64 size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
        if (OnProgress)
            OnProgress(this, apStartFile, inner, size);
        if (type == AE_IFDIR) {
            res = target.MakeFolder(parts, quint32(archive_entry_perm(e)));
            if (res == TKRExtractTarget::erWritten && archive_entry_mtime_is_set(e))
                target.SetFolderTime(parts, UnixToFileTime(archive_entry_mtime(e), archive_entry_mtime_nsec(e)));
        } else if (hard) {
            QStringList to;
            // A target outside what is written would name some other file of the destination.
            const QString toWhy = TKRExtractTarget::CheckInnerPath(platform::DecodeName(hard), &to);
            const bool inside = toWhy.isEmpty() && BelowExtractBase(to);
            res = inside ? target.MakeHardlink(parts, to, ask) : TKRExtractTarget::erRefused;
            if (!inside)
                target.FReason = LangText("ARC_LINKOUTSIDE", "The link leads out of the destination folder.");
        } else if (type == AE_IFLNK) {
            const char* t = archive_entry_symlink(e);
            res = target.MakeSymlink(parts, t ? platform::DecodeName(t) : QString(), ask);
        } else if (type == AE_IFREG || type == 0) {
            target.FReadError.clear();
            const FILETIME64 time = archive_entry_mtime_is_set(e) ? UnixToFileTime(archive_entry_mtime(e), archive_entry_mtime_nsec(e)) : 0;
            res = target.WriteFile(parts, quint32(archive_entry_perm(e)), time,
                [&](const void** data, qint64* offset, bool* end) -> ssize_t {
                    if (FCancel) {
                        target.FReadError = Win32ErrorText(ERROR_CANCELLED);
                        return -1;
                    }
                    size_t len = 0;
                    la_int64_t off = 0;
                    // Only the library's end is the entry's end: a block may come with no bytes
                    // in it and the entry going on.
                    const int rr = archive_read_data_block(h.a, data, &len, &off);
                    if (rr == ARCHIVE_EOF) {
                        *end = true;
                        *offset = 0;
                        return 0;
                    }
                    if (rr < ARCHIVE_OK) {
                        // A warning here is the library finding the entry's data wrong (its
                        // checksum or its length): the stream reads on, this entry is not written.
                        target.FReadError = libraryText(h.a);
                        if (target.FReadError.isEmpty())
                            target.FReadError = ArkErrorText(arkExtractFailed);
                        target.FReadErrno = rr == ARCHIVE_WARN ? EBADMSG : 0;
                        return -1;
                    }
                    *offset = off;
                    progress.add(len);
                    return ssize_t(len);
                }, ask, expect);
        } else {
            FRefusals.push_back({inner, LangText("ARC_SPECIALFILE", "Devices, pipes and sockets are not extracted.")});
            continue;
        }
        if (res == TKRExtractTarget::erFailed && !FCancel && (isReadError(target) || target.LastErrno() == EBADMSG) && archive_entry_is_encrypted(e)
            && OnPassword) {
            QString password;
            if (!NextPassword(platform::LastComponent(FFileName), password))
                break;
            --next;
            again = true;
            break;
        }
        // A stream that broke cannot be read on from here.
        if (!TakeResult(target, res, inner, true, ok))
            break;
    }
    }
    target.FinishFolders();
    ReportRefusals();
    return ok;
}

// unar takes a password only on its command line, where every user of the machine can read it,
// or typed at its own prompt, which it shows only on a terminal.  So it runs on a
// pseudo-terminal of ours, is told the password there, and unpacks the one entry into a private
// folder, from where the checked writer copies it into the destination.  A wrong password makes
// it fail: the question is asked again until the entry comes out or the question is cancelled.
TKRExtractTarget::TResult TKRArchive::UnarEncryptedEntry(TKRExtractTarget& target, const QStringList& parts, const TKRArchiveItem& item,
                                   int index, const TKRExtractTarget::TAskOverwrite& ask)
{
    auto failed = [&](int err, const QString& why) {
        target.FErrno = err;
        target.FReason = why;
        return TKRExtractTarget::erFailed;
    };
    QString password = FPassword;
    if (password.isEmpty() && !NextPassword(platform::LastComponent(FFileName), password))
        return TKRExtractTarget::erCancelled;
    for (;;) {
        QTemporaryDir folder(OwnTempTemplate(QStringLiteral("KRUnar")));
        if (!folder.isValid())
            return failed(EIO, ArkExtractErrorText(arkCannotCreate, FFileName));
        const ExternalArchiveArg name(FFileName);
        platform::ChildProcess p;
        if (!p.Start(UnarProgram(), {QStringLiteral("-f"), QStringLiteral("-D"), QStringLiteral("-o"), folder.path(),
                                     QStringLiteral("-i"), QStringLiteral("--"), name.Arg, QString::number(index)},
                     name.Folder, {.CaptureOutput = true, .Errors = platform::ChildProcess::ErrorsCaptured, .Terminal = true, .InheritFd = name.Fd}))
            return failed(EIO, Win32ErrorText(ErrnoToWin32(errno)));
        QByteArray said;
        int typed = 0;
        QElapsedTimer quiet;
        quiet.start();
        while (p.Pump(100)) {
            if (FCancel)
                return TKRExtractTarget::erCancelled;
            const QByteArray more = p.TakeOutput() + p.TakeErrors();
            if (!more.isEmpty()) {
                said += more;
                quiet.restart();
            }
            // Once the prompt shows, the password is typed; and again after a second of silence,
            // since unar may throw away what was typed before it switched the terminal to its
            // password mode.  A line too many is never read.
            if (said.contains("assword") && (typed == 0 || (typed < 5 && quiet.elapsed() > 1000))) {
                p.Write(password.toUtf8() + '\n');
                ++typed;
                quiet.restart();
            }
        }
        said += p.TakeOutput() + p.TakeErrors();
        if (!p.NormalExit() || p.ExitCode() != 0) {
            if (!typed)
                return failed(EIO, QString::fromLocal8Bit(said).trimmed());
            if (!NextPassword(platform::LastComponent(FFileName), password))
                return TKRExtractTarget::erCancelled;
            continue;
        }
        // The one file (or link: a 7z's links are known as links only) it made, wherever its
        // idea of the entry's folder put it.
        const int dir = ::open(platform::EncodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int fd = -1;
        QByteArray linkTarget;
        bool link = false;
        std::function<int(int)> find = [&](int at) -> int {
            DIR* d = ::fdopendir(::dup(at));
            if (!d)
                return -1;
            int found = -1;
            while (struct dirent* e = ::readdir(d)) {
                if (found >= 0 || link || !std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                    continue;
                struct stat st;
                if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (S_ISREG(st.st_mode)) {
                    found = ::openat(at, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                } else if (S_ISLNK(st.st_mode) && item.Link) {
                    linkTarget.resize(qsizetype(st.st_size) + 1);
                    const ssize_t n = ::readlinkat(at, e->d_name, linkTarget.data(), size_t(linkTarget.size()));
                    link = n >= 0 && n < linkTarget.size();
                    linkTarget.resize(std::max<ssize_t>(0, n));
                } else if (S_ISDIR(st.st_mode)) {
                    const int sub = ::openat(at, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0) {
                        found = find(sub);
                        ::close(sub);
                    }
                }
            }
            ::closedir(d);
            return found;
        };
        if (dir >= 0) {
            fd = find(dir);
            ::close(dir);
        }
        if (link) {
            if (fd >= 0)
                ::close(fd);
            FPassword = password;
            return target.MakeSymlink(parts, platform::DecodeName(linkTarget), ask);
        }
        if (fd < 0)
            return failed(EIO, ArkErrorText(arkExtractFailed));
        const TKRExtractTarget::TResult res = target.CopyFile(parts, item.Mode, item.Time, fd, ask, {}, {.Size = qint64(item.Size)});
        ::close(fd);
        if (res == TKRExtractTarget::erWritten)
            FPassword = password;
        return res;
    }
}

// The external reader writes one entry at a time to its standard output, straight into the same
// checked writer as the library's; it never writes a file itself, so its own idea of names and
// links cannot reach the destination.
bool TKRArchive::ExtractWithUnar(const QString& destFolder, const std::vector<int>& chosen, bool)
{
    TKRExtractTarget target(destFolder);
    const QString unar = UnarProgram();
    // What was unpacked whole is copied from its folder: unar is not needed again.
    const bool noReader = unar.isEmpty() && !FUnpacked;
    if (!target.IsOpen() || noReader) {
        Fail(noReader ? arkUnsupported : arkCannotCreate,
             noReader ? QString() : ArkPathErrorText(destFolder, target.OpenError()));
        ReportError(FErrorText);
        return false;
    }
    QHash<int, const TKRArchiveItem*> byIndex;
    quint64 total = 0;
    for (const auto* list : {&FFolders, &FFiles})
        for (const auto& it : *list)
            if (it->LibIndex >= 0 && std::binary_search(chosen.begin(), chosen.end(), it->LibIndex)) {
                byIndex.insert(it->LibIndex, it.get());
                total += it->Size;
            }
    Progress progress{this, total};
    bool ok = true;
    for (int index : chosen) {
        if (FCancel)
            break;
        const TKRArchiveItem* item = byIndex.value(index);
        if (!item)
            continue;
        QStringList parts;
        const QString why = item->Unsafe.isEmpty() ? TKRExtractTarget::CheckInnerPath(item->Key, &parts) : item->Unsafe;
        if (!why.isEmpty()) {
            // Refused under the name as stored.
            FRefusals.push_back({item->Unsafe.isEmpty() ? item->Key : StoredNameOfUnsafeKey(item->Key), why});
            continue;
        }
        if (!BelowExtractBase(parts))
            continue;
        auto ask = [&](const QString& local, FILETIME64 existing) {
            if (AskOverwrite(*item, local, existing))
                return TKRExtractTarget::erWritten;
            return FCancel ? TKRExtractTarget::erCancelled : TKRExtractTarget::erSkipped;
        };
        TKRExtractTarget::TResult res;
        if (item->Attributes & FILE_ATTRIBUTE_DIRECTORY) {
            res = target.MakeFolder(parts, item->Mode);
            if (res == TKRExtractTarget::erWritten)
                target.SetFolderTime(parts, item->Time);
        } else if (!item->LinkTarget.isEmpty()) {
            res = target.MakeSymlink(parts, item->LinkTarget, ask);
        } else {
            if (OnProgress)
                OnProgress(this, apStartFile, item->Key, qint64(item->Size));
            if (FUnpacked) {
                res = CopyUnpacked(target, parts, *item, ask, [&](quint64 n) { progress.add(n); });
            } else if (item->Encrypted) {
                res = UnarEncryptedEntry(target, parts, *item, index, ask);
            } else {
                const ExternalArchiveArg name(FFileName);
                platform::ChildProcess p;
                const bool started = p.Start(unar, {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-i"),
                                                    QStringLiteral("--"), name.Arg, QString::number(index)},
                                             name.Folder, {.CaptureOutput = true, .Errors = platform::ChildProcess::ErrorsCaptured, .InheritFd = name.Fd});
                QByteArray chunk;
                qint64 at = 0;
                target.FReadError.clear();
                res = target.WriteFile(parts, item->Mode, item->Time,
                    [&](const void** data, qint64* offset, bool* end) -> ssize_t {
                        for (;;) {
                            if (FCancel) {
                                target.FReadError = Win32ErrorText(ERROR_CANCELLED);
                                return -1;
                            }
                            chunk = started ? p.TakeOutput() : QByteArray();
                            if (!chunk.isEmpty())
                                break;
                            if (!started || !p.Pump(100)) {
                                chunk = p.TakeOutput();
                                if (!chunk.isEmpty())
                                    break;
                                if (p.NormalExit() && p.ExitCode() == 0) {
                                    *end = true;
                                    *offset = 0;
                                    return 0;
                                }
                                target.FReadError = QString::fromLocal8Bit(p.TakeErrors()).trimmed();
                                if (target.FReadError.isEmpty())
                                    target.FReadError = ArkErrorText(arkExtractFailed);
                                return -1;
                            }
                        }
                        *data = chunk.constData();
                        *offset = at;
                        at += chunk.size();
                        progress.add(quint64(chunk.size()));
                        return chunk.size();
                    }, ask, {.Size = qint64(item->Size)});
                // A program still running (the write failed or was cancelled) is killed and reaped with p.
            }
        }
        // Every entry is a reader of its own: one that broke leaves the others readable.
        if (!TakeResult(target, res, item->Key, false, ok))
            break;
    }
    target.FinishFolders();
    ReportRefusals();
    return ok;
}
