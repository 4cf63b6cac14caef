#include "panels/FolderReader.h"

#include "controls/KRFileListView.h"
#include "platform/NameCodec.h"

#include <QHash>
#include <QMimeDatabase>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

FILETIME64 fileTime(const struct stat& st) { return UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

// Whether this user may write the entry by its mode bits (root may write anything).
bool writable(const struct stat& st)
{
    static const uid_t uid = geteuid();
    static const gid_t gid = getegid();
    if (uid == 0)
        return true;
    if (st.st_uid == uid)
        return st.st_mode & S_IWUSR;
    if (st.st_gid == gid)
        return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

QString makeModeText(mode_t m, bool link)
{
    QChar t = u'-';
    if (link)
        t = u'l';
    else if (S_ISDIR(m))
        t = u'd';
    else if (S_ISCHR(m))
        t = u'c';
    else if (S_ISBLK(m))
        t = u'b';
    else if (S_ISFIFO(m))
        t = u'p';
    else if (S_ISSOCK(m))
        t = u's';
    const QChar s[10] = {t,
                         m & S_IRUSR ? u'r' : u'-', m & S_IWUSR ? u'w' : u'-',
                         (m & S_ISUID) ? (m & S_IXUSR ? u's' : u'S') : (m & S_IXUSR ? u'x' : u'-'),
                         m & S_IRGRP ? u'r' : u'-', m & S_IWGRP ? u'w' : u'-',
                         (m & S_ISGID) ? (m & S_IXGRP ? u's' : u'S') : (m & S_IXGRP ? u'x' : u'-'),
                         m & S_IROTH ? u'r' : u'-', m & S_IWOTH ? u'w' : u'-',
                         (m & S_ISVTX) ? (m & S_IXOTH ? u't' : u'T') : (m & S_IXOTH ? u'x' : u'-')};
    return QString(s, 10);
}

// Permission texts are few per folder; shared copies cost no allocation per entry.  One cache
// per reading thread, so none needs a lock.
QString modeText(quint32 mode, bool link)
{
    thread_local QHash<quint32, QString> cache;
    const quint32 key = mode | (link ? 0x80000000u : 0);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    return *cache.insert(key, makeModeText(mode_t(mode), link));
}

// Type names by extension: the MIME database's description, looked up by name only, so no
// file is opened.  Kept for the process (the database does not change while it runs) and
// shared by the reading threads.
class TypeNames {
public:
    QString forFolder()
    {
        std::call_once(folderOnce, [this] { folder = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment(); });
        return folder;
    }
    QString lookup(const QString& ext)
    {
        const QString key = ext.toLower();
        {
            std::shared_lock lock(mutex);
            auto it = cache.constFind(key);
            if (it != cache.constEnd())
                return *it;
        }
        QMimeDatabase db;
        QString name;
        if (!ext.isEmpty()) {
            const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("x.") + ext);
            if (!types.isEmpty())
                name = types.first().comment();
        }
        if (name.isEmpty())
            name = ext.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream")).comment()
                                 : ext.toUpper() + QStringLiteral(" file");
        std::unique_lock lock(mutex);
        return *cache.insert(key, name);
    }

private:
    std::once_flag folderOnce;
    QString folder;
    std::shared_mutex mutex;
    QHash<QString, QString> cache;
};

TypeNames& typeNames()
{
    static TypeNames t;
    return t;
}

// One reading thread's extensions and their type names: a folder holds few different ones,
// and entries that share one string save an allocation each.  Looked up by the name's bytes,
// so only the part before the extension is decoded per entry.
struct Extensions {
    struct Known {
        QByteArray bytes;
        QString ext, type;
    };
    std::vector<Known> known;
    const Known& find(const char* ext, std::size_t len)
    {
        for (const Known& k : known)
            if (std::size_t(k.bytes.size()) == len && std::memcmp(k.bytes.constData(), ext, len) == 0)
                return k;
        if (known.size() >= 64)
            known.erase(known.begin());
        const QString e = platform::DecodeName(ext, qsizetype(len));
        known.push_back({QByteArray(ext, qsizetype(len)), e, typeNames().lookup(e)});
        return known.back();
    }
};

struct Mask {
    std::vector<QByteArray> pieces; // empty: everything matches
    explicit Mask(const QString& text)
    {
        for (QString piece : text.split(u';', Qt::SkipEmptyParts)) {
            piece = piece.trimmed();
            if (piece.isEmpty())
                continue;
            if (piece == u"*.*" || piece == u"*") { // "*.*" matches names without a dot too
                pieces.clear();
                return;
            }
            pieces.push_back(platform::EncodeName(piece));
        }
    }
    bool matches(const char* name) const
    {
        if (pieces.empty())
            return true;
        for (const QByteArray& p : pieces)
            if (fnmatch(p.constData(), name, FNM_CASEFOLD) == 0)
                return true;
        return false;
    }
};

// The names of a folder as getdents64 gives them, one arena for all.
struct Names {
    std::vector<char, platform::BigBlockAllocator<char>> bytes; // each name followed by its NUL
    std::vector<std::uint32_t, platform::BigBlockAllocator<std::uint32_t>> starts;
    std::size_t Length(std::size_t i) const
    {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
        return end - starts[i] - 1;
    }
};

DWORD readNames(int dirfd, Names& out)
{
    constexpr std::size_t kBuffer = 256 * 1024;
    thread_local std::unique_ptr<char[]> buf(new char[kBuffer]);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dirfd, buf.get(), kBuffer);
        if (n < 0)
            return ErrnoToWin32(errno);
        if (n == 0)
            return 0;
        for (long pos = 0; pos < n;) {
            struct Dirent64 {
                ino64_t d_ino;
                off64_t d_off;
                unsigned short d_reclen;
                unsigned char d_type;
                char d_name[1];
            };
            const auto* d = reinterpret_cast<const Dirent64*>(buf.get() + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            out.starts.push_back(std::uint32_t(out.bytes.size()));
            out.bytes.insert(out.bytes.end(), name, name + std::strlen(name) + 1);
        }
    }
}

// What one reading thread made of its share of the names.
struct Share {
    std::vector<std::unique_ptr<TKRFileItem>> items;
    std::size_t kept = 0; // entries of the replaced list taken over
    std::unique_ptr<TKRSortKeys> folders, files;
    TKRListMeasures measures;
};

// The replaced list's files by their whole names, so that each reading thread finds the entry
// a name had without decoding the name (most names are ASCII).  Read-only once built.
class KeptFiles {
public:
    explicit KeptFiles(const TKRReuseSource& source) : FSource(source)
    {
        std::size_t n = 0;
        for (const TKRFileItem* it : source.Items)
            n += it->Kind == fkFile;
        std::size_t cap = 16;
        while (cap < n * 2)
            cap <<= 1;
        FSlots.assign(cap, 0);
        FMask = cap - 1;
        for (std::size_t j = 0; j < source.Items.size(); ++j) {
            const TKRFileItem* it = source.Items[j];
            if (it->Kind != fkFile)
                continue;
            std::size_t h = hashOf(*it) & FMask;
            while (FSlots[h])
                h = (h + 1) & FMask;
            FSlots[h] = quint32(j + 1);
        }
    }

    // The position in the replaced list of the file named by these bytes; -1 when none.
    long Find(const char* name, std::size_t len) const
    {
        bool ascii = true;
        for (std::size_t i = 0; i < len && ascii; ++i)
            ascii = static_cast<unsigned char>(name[i]) < 0x80;
        QString decoded;
        std::uint64_t h = kSeed;
        if (ascii) {
            for (std::size_t i = 0; i < len; ++i)
                h = mix(h, char16_t(static_cast<unsigned char>(name[i])));
        } else {
            decoded = platform::DecodeName(name, qsizetype(len));
            for (QChar c : std::as_const(decoded))
                h = mix(h, c.unicode());
        }
        for (std::size_t k = std::size_t(h) & FMask; FSlots[k]; k = (k + 1) & FMask) {
            const std::size_t j = FSlots[k] - 1;
            const TKRFileItem& it = *FSource.Items[j];
            if (ascii ? equalsAscii(it, name, len) : it.FileNameEquals(decoded))
                return long(j);
        }
        return -1;
    }
    const TKRFileItem& At(long j) const { return *FSource.Items[std::size_t(j)]; }

private:
    static constexpr std::uint64_t kSeed = 1469598103934665603ull;
    static std::uint64_t mix(std::uint64_t h, char16_t c) { return (h ^ c) * 1099511628211ull; }
    static std::uint64_t hashOf(const TKRFileItem& it)
    {
        std::uint64_t h = kSeed;
        for (QChar c : it.Name)
            h = mix(h, c.unicode());
        if (!it.Ext.isEmpty()) {
            h = mix(h, u'.');
            for (QChar c : it.Ext)
                h = mix(h, c.unicode());
        }
        return h;
    }
    static bool equalsAscii(const TKRFileItem& it, const char* name, std::size_t len)
    {
        const std::size_t base = std::size_t(it.Name.size());
        const std::size_t whole = base + (it.Ext.isEmpty() ? 0 : 1 + std::size_t(it.Ext.size()));
        if (whole != len)
            return false;
        const QChar* p = it.Name.constData();
        for (std::size_t i = 0; i < base; ++i)
            if (p[i].unicode() != static_cast<unsigned char>(name[i]))
                return false;
        if (base == len)
            return true;
        if (name[base] != '.')
            return false;
        const QChar* e = it.Ext.constData();
        for (std::size_t i = base + 1; i < len; ++i)
            if (e[i - base - 1].unicode() != static_cast<unsigned char>(name[i]))
                return false;
        return true;
    }

    const TKRReuseSource& FSource;
    std::vector<quint32> FSlots; // position + 1; 0: empty
    std::size_t FMask = 0;
};

void readShare(int dirfd, const Names& names, std::size_t from, std::size_t to, const TKRFolderRequest& rq,
               const Mask& mask, const TKRSortOrder& order, bool sort, const KeptFiles* kept, Share& share)
{
    share.folders = std::make_unique<TKRSortKeys>(order, true);
    share.files = std::make_unique<TKRSortKeys>(order, false);
    if (sort) {
        // Room for every name of the share as a file: the keys never move while they grow.
        const std::size_t chars = (to < names.starts.size() ? names.starts[to] : names.bytes.size()) - names.starts[from];
        share.files->Reserve(to - from, chars);
    }
    share.items.reserve(to - from);
    Extensions exts;
    const QString folderType = typeNames().forFolder();
    const TKRRefillSpec* spec = rq.Spec.get();
    TKRFileItem probe(rq.Owner); // the colour a new entry would get
    probe.Kind = fkFile;
    for (std::size_t i = from; i < to; ++i) {
        if ((i & 1023) == 0 && rq.Cancelled && rq.Cancelled())
            return; // nobody waits for this read any more
        const char* n = names.bytes.data() + names.starts[i];
        if (n[0] == '.' && !rq.ShowHidden)
            continue;
        struct stat st;
        if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was read
        const bool link = S_ISLNK(st.st_mode);
        if (link) {
            struct stat target;
            if (::fstatat(dirfd, n, &target, 0) == 0)
                st = target; // shown as what it leads to
        }
        const bool folder = S_ISDIR(st.st_mode);
        if (!folder && !mask.matches(n))
            continue;
        DWORD a = 0;
        if (folder)
            a |= FILE_ATTRIBUTE_DIRECTORY;
        if (link)
            a |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (n[0] == '.')
            a |= FILE_ATTRIBUTE_HIDDEN;
        if (!writable(st))
            a |= FILE_ATTRIBUTE_READONLY;

        const std::size_t len = names.Length(i);
        if (kept && !folder) {
            const long j = kept->Find(n, len);
            if (j >= 0) {
                const TKRFileItem& was = kept->At(j);
                const void* dotAt = len ? ::memrchr(n, '.', len) : nullptr;
                const std::size_t dot = dotAt ? std::size_t(static_cast<const char*>(dotAt) - n) : len;
                const auto& known = exts.find(n + std::min(dot + 1, len), dot + 1 < len ? len - dot - 1 : 0);
                probe.Ext = known.ext;
                if (spec)
                    spec->ColorItem(probe);
                if (was.Size == quint64(st.st_size) && was.Time == fileTime(st) && was.Attributes == a
                    && was.UseAttrText && was.AttrText == modeText(quint32(st.st_mode), link) && was.Ext == known.ext
                    && was.FileType == known.type && was.Color == probe.Color && was.ColorKey == probe.ColorKey
                    && was.Owner == rq.Owner) {
                    if (spec)
                        spec->MeasureItem(was, share.measures, false);
                    share.files->Add(const_cast<TKRFileItem*>(&was), quint32(j + 1));
                    ++share.kept;
                    continue;
                }
            }
        }
        auto item = std::make_unique<TKRFileItem>(rq.Owner);
        item->Time = fileTime(st);
        item->Attributes = a;
        if (folder) {
            item->Kind = fkFolder;
            item->Name = platform::DecodeName(n, qsizetype(len));
            item->FileType = folderType;
        } else {
            item->Kind = fkFile;
            item->Size = quint64(st.st_size);
            // SplitFileName on the bytes: a dot is one byte that no other character holds, so
            // the decoded base and extension are those of the decoded name.
            const void* dotAt = len ? ::memrchr(n, '.', len) : nullptr;
            const std::size_t dot = dotAt ? std::size_t(static_cast<const char*>(dotAt) - n) : len;
            const auto& known = exts.find(n + std::min(dot + 1, len), dot + 1 < len ? len - dot - 1 : 0);
            item->Name = platform::DecodeName(n, qsizetype(dot + 1 < len ? dot : len));
            item->Ext = known.ext;
            item->FileType = known.type;
        }
        item->AttrText = modeText(quint32(st.st_mode), link);
        item->UseAttrText = true;
        if (spec) {
            spec->ColorItem(*item);
            spec->MeasureItem(*item, share.measures);
        }
        if (sort)
            (folder ? share.folders : share.files)->Add(item.get());
        share.items.push_back(std::move(item));
    }
    if (sort && !(rq.Cancelled && rq.Cancelled())) {
        share.folders->Sort();
        share.files->Sort();
    }
}

int threadCount(const TKRFolderRequest& rq, std::size_t names)
{
    // Below a few thousand entries another thread costs more than it saves.
    constexpr std::size_t kPerThread = 2048;
    int n = rq.Threads > 0 ? rq.Threads : int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    return int(std::clamp<std::size_t>(names / kPerThread, 1, std::size_t(n)));
}

} // namespace

TKRFolderListing ReadFolder(const TKRFolderRequest& rq)
{
    TKRFolderListing out;
    out.Order = rq.Spec ? rq.Spec->Order : rq.Order;
    if (rq.BeforeRead)
        rq.BeforeRead();

    struct stat parent {};
    bool haveParent = false;
    Names names;
    names.bytes = platform::TSpareBuffers<decltype(names.bytes)>::Shared().Take();
    names.starts = platform::TSpareBuffers<decltype(names.starts)>::Shared().Take();
    const QByteArray native = platform::EncodeName(rq.Path);
    const int dirfd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) {
        out.Error = ErrnoToWin32(errno);
    } else {
        haveParent = ::fstatat(dirfd, "..", &parent, 0) == 0;
        readNames(dirfd, names); // an error midway keeps what was read, as readdir would
    }

    if (rq.WithParent) {
        auto up = std::make_unique<TKRFileItem>(rq.Owner);
        up->Name = QStringLiteral("..");
        up->Kind = fkFolder;
        up->Attributes = FILE_ATTRIBUTE_DIRECTORY;
        up->Time = haveParent ? fileTime(parent) : 0;
        if (haveParent) {
            up->AttrText = modeText(parent.st_mode, false);
            up->UseAttrText = true;
        }
        if (rq.Spec)
            rq.Spec->ColorItem(*up);
        out.Items.push_back(std::move(up));
    }
    TKRListMeasures parentMeasures;
    if (rq.Spec && !out.Items.empty())
        rq.Spec->MeasureItem(*out.Items[0], parentMeasures);

    const std::size_t count = names.starts.size();
    const bool sort = !(out.Order.SortType == qfstNone && out.Order.FolderSortType == qfstNone);
    const int threads = threadCount(rq, count);
    std::vector<Share> shares(static_cast<std::size_t>(threads));
    if (dirfd >= 0 && count > 0) {
        const Mask mask(rq.Mask);
        auto range = [&](int k) { return std::make_pair(count * std::size_t(k) / std::size_t(threads),
                                                        count * std::size_t(k + 1) / std::size_t(threads)); };
        // Kept entries take their place in the merged order, so only a sorted read keeps any.
        std::unique_ptr<KeptFiles> kept;
        if (sort && rq.Reuse) {
            kept = std::make_unique<KeptFiles>(*rq.Reuse);
            out.Reused.Generation = rq.Reuse->Generation;
        }
        std::vector<std::thread> helpers;
        for (int k = 1; k < threads; ++k)
            helpers.emplace_back([&, k] {
                const auto [from, to] = range(k);
                readShare(dirfd, names, from, to, rq, mask, out.Order, sort, kept.get(), shares[std::size_t(k)]);
            });
        const auto [from, to] = range(0);
        readShare(dirfd, names, from, to, rq, mask, out.Order, sort, kept.get(), shares[0]);
        for (std::thread& t : helpers)
            t.join();
    }
    if (dirfd >= 0)
        ::close(dirfd);
    platform::TSpareBuffers<decltype(names.bytes)>::Shared().Give(std::move(names.bytes));
    platform::TSpareBuffers<decltype(names.starts)>::Shared().Give(std::move(names.starts));

    std::size_t total = out.Items.size();
    for (const Share& s : shares)
        total += s.items.size() + s.kept;
    out.Items.reserve(total);
    std::vector<quint32> tags; // kept entries: their position in the replaced list + 1
    auto take = [&](std::vector<TKRSortKeys*> parts) {
        tags.clear();
        const std::vector<TKRFileItem*> order = TKRSortKeys::Merge(std::move(parts), threads, &tags);
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (tags[k]) {
                out.Reused.Moves.emplace_back(quint32(out.Items.size()), tags[k] - 1);
                out.Items.emplace_back();
            } else {
                out.Items.emplace_back(order[k]);
            }
        }
    };
    if (sort) {
        // The shares own their entries until the merged order takes them over.
        for (Share& s : shares)
            for (auto& item : s.items)
                (void)item.release();
        std::vector<TKRSortKeys*> folders, files;
        for (Share& s : shares) {
            if (s.folders)
                folders.push_back(s.folders.get());
            if (s.files)
                files.push_back(s.files.get());
        }
        take(std::move(folders));
        take(std::move(files));
    } else {
        // Unsorted: folders, then files, each in the order read.
        for (bool folderPass : {true, false})
            for (Share& s : shares)
                for (auto& item : s.items)
                    if (item && (item->Kind == fkFolder) == folderPass)
                        out.Items.push_back(std::move(item));
    }
    for (std::size_t i = 0; i < out.Items.size(); ++i)
        if (out.Items[i])
            out.Items[i]->Index = int(i);

    if (rq.Spec) {
        auto m = std::make_shared<TKRListMeasures>();
        m->Key = rq.Spec->MeasureKey;
        TKRRefillSpec::MergeMeasures(*m, std::move(parentMeasures));
        for (Share& s : shares)
            TKRRefillSpec::MergeMeasures(*m, std::move(s.measures));
        out.Measures = std::move(m);
    }
    return out;
}

std::shared_ptr<TKRReuseSource> MakeReuseSource(const TKRFileList& list)
{
    // Below this the entries cost less to make again than the lookup.
    constexpr int kWorthIt = 4096;
    if (list.Count() < kWorthIt)
        return {};
    std::shared_ptr<void> lend = LendItems();
    if (!lend)
        return {};
    auto source = std::make_shared<TKRReuseSource>();
    source->Items.reserve(std::size_t(list.Count()));
    for (int i = 0, n = list.Count(); i < n; ++i)
        source->Items.push_back(list.Items(i));
    source->Generation = list.Generation();
    source->Lend = std::move(lend);
    return source;
}

void FreeItemsLater(std::vector<std::unique_ptr<TKRFileItem>> items)
{
    FreeFileItemsLater(std::move(items));
}
