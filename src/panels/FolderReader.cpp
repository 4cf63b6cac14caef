#include "panels/FolderReader.h"

#include "controls/KRFileListView.h"
#include "platform/BigBlocks.h"
#include "platform/NameCodec.h"
#include "platform/ThreadCrew.h"

#include <QHash>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <barrier>
#include <optional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/inotify.h>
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

struct Dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// A folder's records as getdents64 gives them, read batch by batch into a few big blocks that
// never move, while the reading threads already work through the batches read so far.
class NameBatches {
public:
    struct Batch {
        const char* Data = nullptr;
        std::size_t Size = 0;
    };

    explicit NameBatches(int dirfd) : FDirfd(dirfd) {}
    ~NameBatches()
    {
        for (Block& b : FBlocks)
            platform::TSpareBuffers<Block>::Shared().Give(std::move(b));
    }

    // Reads the next batch; false at the end of the folder or at an error (Error then says
    // which: what was read before stays, as readdir would keep it).  One thread only.
    bool Read()
    {
        if (FBlocks.empty() || FBlocks.back().size() - FUsed < kRoom) {
            Block b = platform::TSpareBuffers<Block>::Shared().Take();
            // The first batches go into a small block (a spare big one where there is one):
            // most folders fit in it, and a small folder then costs no megabytes of fresh memory.
            b.resize(FBlocks.empty() && b.capacity() < kBlock ? kFirstBlock : kBlock);
            FBlocks.push_back(std::move(b));
            FUsed = 0;
        }
        Block& b = FBlocks.back();
        const long n = ::syscall(SYS_getdents64, FDirfd, b.data() + FUsed, std::min(kRead, b.size() - FUsed));
        if (n <= 0) {
            if (n < 0)
                Error = ErrnoToWin32(errno);
            return false;
        }
        for (long pos = 0; pos < n; pos += reinterpret_cast<const Dirent64*>(b.data() + FUsed + std::size_t(pos))->d_reclen)
            ++FNames;
        {
            std::lock_guard<std::mutex> g(FLock);
            FBatches.push_back({b.data() + FUsed, std::size_t(n)});
        }
        FReady.notify_all();
        FUsed += std::size_t(n);
        return true;
    }
    // The names read so far, "." and ".." among them.  The reading thread.
    std::size_t Names() const { return FNames; }
    // No batch follows.
    void Finish()
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FDone = true;
        }
        FReady.notify_all();
    }
    // The next batch nobody took yet, waiting for it to be read; false when every batch is taken.
    bool Next(Batch& batch, std::size_t& index)
    {
        const std::size_t i = FNext.fetch_add(1);
        std::unique_lock<std::mutex> l(FLock);
        FReady.wait(l, [&] { return i < FBatches.size() || FDone; });
        if (i >= FBatches.size())
            return false;
        batch = FBatches[i];
        index = i;
        return true;
    }
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FBatches.size();
    }

    DWORD Error = 0;

private:
    using Block = std::vector<char, platform::BigBlockAllocator<char>>;
    static constexpr std::size_t kBlock = std::size_t(2) << 20;
    static constexpr std::size_t kFirstBlock = 64 * 1024;
    static constexpr std::size_t kRead = 32 * 1024; // about 700 names a batch: the threads get even shares
    static constexpr std::size_t kRoom = 4 * 1024;  // less left: the next batch takes a new block
    const int FDirfd;
    std::vector<Block> FBlocks;
    std::size_t FUsed = 0;
    std::size_t FNames = 0;
    mutable std::mutex FLock;
    std::condition_variable FReady;
    std::vector<Batch> FBatches;
    bool FDone = false;
    std::atomic<std::size_t> FNext{0};
};

// Threads reading a big folder: about as many as the machine has cores, at most eight.
int readingThreads() { return int(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))); }

// What one reading thread made of its share of the names.
struct Share {
    std::vector<std::unique_ptr<TKRFileItem>> items;
    TKRListTally tally; // of items
    std::vector<std::pair<std::size_t, std::size_t>> batches; // batch read, first of its entries
    std::size_t kept = 0; // entries of the replaced list taken over
    std::unique_ptr<TKRSortKeys> folders, files;
    TKRListMeasures measures;
};

// The replaced list's files by their whole names, so that each reading thread finds the entry
// a name had without decoding the name (most names are ASCII).  Read-only once built.
class KeptFiles {
public:
    // The table is filled in `parts` slices (Fill), each on any thread; Find waits until all are in.
    KeptFiles(const TKRReuseSource& source, int parts) : FSource(source), FParts(parts)
    {
        std::size_t cap = 16;
        while (cap < source.Items.size() * 2)
            cap <<= 1;
        FSlots = std::make_unique<std::atomic<quint32>[]>(cap);
        FMask = cap - 1;
    }

    void Fill(int part)
    {
        const std::size_t n = FSource.Items.size();
        for (std::size_t j = n * std::size_t(part) / std::size_t(FParts); j < n * std::size_t(part + 1) / std::size_t(FParts); ++j) {
            const TKRFileItem* it = FSource.Items[j];
            if (it->Kind != fkFile)
                continue;
            for (std::size_t h = hashOf(*it) & FMask;; h = (h + 1) & FMask) {
                quint32 empty = 0;
                if (FSlots[h].compare_exchange_strong(empty, quint32(j + 1), std::memory_order_relaxed))
                    break;
            }
        }
        {
            std::lock_guard<std::mutex> g(FLock);
            ++FFilled;
        }
        FAllIn.notify_all();
    }
    void WaitFilled()
    {
        std::unique_lock<std::mutex> l(FLock);
        FAllIn.wait(l, [&] { return FFilled == FParts; });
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
        for (std::size_t k = std::size_t(h) & FMask;; k = (k + 1) & FMask) {
            const quint32 slot = FSlots[k].load(std::memory_order_relaxed);
            if (!slot)
                break;
            const std::size_t j = slot - 1;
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
    const int FParts;
    std::unique_ptr<std::atomic<quint32>[]> FSlots; // position + 1; 0: empty
    std::size_t FMask = 0;
    std::mutex FLock;
    std::condition_variable FAllIn;
    int FFilled = 0;
};

// Room made ahead for the entries of a share of a big folder: key characters an entry, and
// a bound on what is made room for.
constexpr std::size_t kKeyCharsPerEntry = 40;
constexpr std::size_t kMaxExpectedEntries = std::size_t(1) << 21;
// Room left after a listing for the entries a pane adds to it (its drives): filled up, the
// list's room grows by a copy of the whole list into fresh memory.
constexpr std::size_t kRoomAfter = 64;

// What the entries of a read are made for: the list's colours, measuring and order, whether
// it shows hidden entries, and the list itself.  A plain read knows it from the start; a read
// begun ahead of its list (TKRReadAhead) learns it when the list takes the read over, and
// meanwhile makes the entries of every name, hidden ones too.
struct Target {
    std::shared_ptr<const TKRRefillSpec> Spec;
    TKRSortOrder Order;
    TKRFileList* Owner = nullptr;
    bool Sort = true;
    bool ShowHidden = false;
    std::function<bool()> Cancelled;

    void set(const TKRFolderRequest& rq)
    {
        Spec = rq.Spec;
        Order = rq.Spec ? rq.Spec->Order : rq.Order;
        Owner = rq.Owner;
        Sort = !(Order.SortType == qfstNone && Order.FolderSortType == qfstNone);
        ShowHidden = rq.ShowHidden;
        Cancelled = rq.Cancelled;
    }
    // Colours and measures a new entry for the list, and adds it to the sort keys.
    void finish(TKRFileItem& item, TKRListMeasures& measures, TKRSortKeys& folders, TKRSortKeys& files) const
    {
        item.Owner = Owner;
        if (Spec) {
            Spec->ColorItem(item);
            Spec->MeasureItem(item, measures);
        }
        if (Sort)
            (item.Kind == fkFolder ? folders : files).Add(&item);
    }
};

class Gate {
public:
    Gate() = default;
    explicit Gate(const TKRFolderRequest& rq) { Set(rq); }
    // The target, given once; the request's other fields are not used.
    void Set(const TKRFolderRequest& rq)
    {
        std::lock_guard<std::mutex> g(FLock);
        FTarget.set(rq);
        FReady.store(true, std::memory_order_release);
        FChanged.notify_all();
    }
    // Nobody takes the read: its threads stop waiting and let the batches go by.
    void Abandon()
    {
        std::lock_guard<std::mutex> g(FLock);
        FAbandoned.store(true, std::memory_order_release);
        FChanged.notify_all();
    }
    const Target* TryGet() const { return FReady.load(std::memory_order_acquire) ? &FTarget : nullptr; }
    bool Abandoned() const { return FAbandoned.load(std::memory_order_acquire); }
    // Null once abandoned.  A read begun ahead that nobody took over or let go within a
    // minute (a start that failed on the way) lets itself go.
    const Target* Wait()
    {
        if (const Target* t = TryGet())
            return t;
        std::unique_lock<std::mutex> g(FLock);
        if (!FChanged.wait_for(g, std::chrono::minutes(1), [this] { return FReady.load() || FAbandoned.load(); }))
            FAbandoned.store(true);
        return TryGet();
    }
    bool Cancelled() const
    {
        if (FAbandoned.load(std::memory_order_acquire))
            return true;
        const Target* t = TryGet();
        return t && t->Cancelled && t->Cancelled();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::atomic<bool> FReady{false}, FAbandoned{false};
    Target FTarget; // written once, before FReady
};

// One reading thread: takes batches of names as they are read and makes their entries (and,
// for a sorted read, their sort keys).  The first threads each fill a slice of the table of
// kept entries (fillPart) before any looks a name up in it.
void readShare(int dirfd, NameBatches& batches, const TKRFolderRequest& rq, Gate& gate, const Mask& mask,
               KeptFiles* kept, int fillPart, std::size_t expected, bool together, Share& share)
{
    // With other reading threads (together), the entries are looked up through a descriptor of
    // the folder of this thread's own: through one descriptor shared by all, each lookup takes
    // and drops a count on the same open file, and the threads queue for its cache line.  Eight
    // threads' fstatat over 100,000 names took 7 % longer on a shared descriptor; the whole
    // read, 2 to 3 %.  Without a descriptor of its own, the shared one serves.
    const int own = together ? ::openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    const auto closeOwn = qScopeGuard([own] {
        if (own >= 0)
            ::close(own);
    });
    const int at = own >= 0 ? own : dirfd;
    // Room for the share's part of a big folder at once: growing by doubling would write every
    // key twice, the second time into fresh memory.  What is not used is not touched.
    if (expected)
        share.items.reserve(expected);
    const Target* target = nullptr;
    const TKRRefillSpec* spec = nullptr;
    auto begin = [&](const Target* t) {
        target = t;
        spec = t->Spec.get();
        share.folders = std::make_unique<TKRSortKeys>(t->Order, true);
        share.files = std::make_unique<TKRSortKeys>(t->Order, false);
        if (expected && t->Sort)
            share.files->Reserve(expected, expected * kKeyCharsPerEntry);
    };
    // The entries made before the target was known are made ready for it now; hidden ones
    // go when it does not show them (the batches' first entries move down with the rest).
    auto catchUp = [&](const Target* t) {
        begin(t);
        if (!t->ShowHidden) {
            std::size_t kept = 0, b = 0;
            for (std::size_t i = 0; i < share.items.size(); ++i) {
                for (; b < share.batches.size() && share.batches[b].second == i; ++b)
                    share.batches[b].second = kept;
                if (share.items[i]->Attributes & FILE_ATTRIBUTE_HIDDEN)
                    share.items[i].reset();
                else
                    share.items[kept++] = std::move(share.items[i]);
            }
            for (; b < share.batches.size(); ++b)
                share.batches[b].second = kept;
            share.items.resize(kept);
        }
        for (auto& item : share.items)
            t->finish(*item, share.measures, *share.folders, *share.files);
    };
    if (const Target* t = gate.TryGet())
        begin(t);
    if (kept) {
        if (fillPart >= 0)
            kept->Fill(fillPart);
        kept->WaitFilled();
    }
    Extensions exts;
    const QString folderType = typeNames().forFolder();
    TKRFileItem probe(target ? target->Owner : nullptr); // the colour a new entry would get
    probe.Kind = fkFile;
    NameBatches::Batch batch;
    std::size_t index = 0;
    while (batches.Next(batch, index)) {
        if (gate.Cancelled())
            continue; // nobody waits for this read any more: let the batches go by
        if (!target)
            if (const Target* t = gate.TryGet())
                catchUp(t);
        share.batches.emplace_back(index, share.items.size());
        for (std::size_t pos = 0; pos < batch.Size;) {
            const auto* d = reinterpret_cast<const Dirent64*>(batch.Data + pos);
            pos += d->d_reclen;
            const char* n = d->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            if (n[0] == '.' && !(target ? target->ShowHidden : rq.ShowHidden))
                continue;
            struct stat st;
            if (::fstatat(at, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone since it was read
            const bool link = S_ISLNK(st.st_mode);
            if (link) {
                struct stat target;
                if (::fstatat(at, n, &target, 0) == 0)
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

            const std::size_t len = std::strlen(n);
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
                        && was.Owner == target->Owner) {
                        if (spec)
                            spec->MeasureItem(was, share.measures, false);
                        share.files->Add(const_cast<TKRFileItem*>(&was), quint32(j + 1));
                        ++share.kept;
                        continue;
                    }
                }
            }
            auto item = std::make_unique<TKRFileItem>(target ? target->Owner : nullptr);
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
            if (target)
                target->finish(*item, share.measures, *share.folders, *share.files);
            share.items.push_back(std::move(item));
        }
    }
    if (!target)
        if (const Target* t = gate.Wait())
            catchUp(t);
    for (const auto& item : share.items)
        share.tally.Add(*item);
}

// The read of ReadFolder, for the target the gate gives (at once, or once a read begun ahead
// is taken over).  Abandoned, it returns an empty listing.
TKRFolderListing readFolder(const TKRFolderRequest& rq, Gate& gate)
{
    TKRFolderListing out;
    if (rq.BeforeRead)
        rq.BeforeRead();

    struct stat parent {};
    bool haveParent = false;
    const QByteArray native = platform::EncodeName(rq.Path);
    const int dirfd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        out.Error = ErrnoToWin32(errno);
    else
        haveParent = ::fstatat(dirfd, "..", &parent, 0) == 0;

    if (rq.WithParent) {
        auto up = std::make_unique<TKRFileItem>();
        up->Name = QStringLiteral("..");
        up->Kind = fkFolder;
        up->Attributes = FILE_ATTRIBUTE_DIRECTORY;
        up->Time = haveParent ? fileTime(parent) : 0;
        if (haveParent) {
            up->AttrText = modeText(parent.st_mode, false);
            up->UseAttrText = true;
        }
        out.Items.push_back(std::move(up));
    }
    std::vector<Share> shares;
    int threads = 1;
    bool merged = false;
    if (dirfd >= 0) {
        // The names are read on this thread while the others already make the entries of the
        // batches read so far; then this thread joins them.  A folder of a batch or two is made
        // here alone: another thread would cost more than it saves.
        NameBatches batches(dirfd);
        const Mask mask(rq.Mask);
        const bool more = batches.Read() && batches.Read();
        if (more)
            threads = rq.Threads > 0 ? rq.Threads : readingThreads();
        // Kept entries take their place in the merged order, so only a sorted read keeps any
        // (a read that keeps entries knows its target from the start).
        std::unique_ptr<KeptFiles> kept;
        const Target* known = gate.TryGet();
        if (known && known->Sort && rq.Reuse) {
            kept = std::make_unique<KeptFiles>(*rq.Reuse, std::max(1, threads - 1));
            out.Reused.Generation = rq.Reuse->Generation;
        }
        shares.resize(std::size_t(threads));
        // The folder's size on disk bounds how many entries it holds (no file system here
        // keeps an entry in fewer than 16 bytes); each share makes room for its part of that,
        // and a quarter more, since the parts are taken as they come.
        std::size_t expected = 0;
        struct stat self {};
        if (more && threads > 1 && ::fstat(dirfd, &self) == 0 && self.st_size > 0) {
            const std::size_t bound = std::min<std::size_t>(std::size_t(self.st_size) / 16, kMaxExpectedEntries);
            expected = bound / std::size_t(threads) + bound / std::size_t(threads) / 4;
        }
        // Each thread makes the entries of the batches it takes, sorts them, and then merges
        // its piece of the whole order straight into its place in the list.  Between the
        // steps all wait for each other: the merge is cut once every share is sorted.
        std::vector<std::unique_ptr<TKRFileItem>> room; // of the merged list (see below)
        bool merging = false; // decided once, when every share is made
        int steps = 0;
        std::barrier step(threads, [&]() noexcept {
            if (steps++ == 0)
                merging = gate.TryGet() && gate.TryGet()->Sort && !gate.Cancelled();
        });
        std::size_t base = 0; // where the folders start in the list
        std::optional<TKRSortKeys::TMergePlan> folderPlan, filePlan;
        std::vector<std::vector<std::pair<quint32, quint32>>> moves; // a piece's kept entries
        // A thread that fails (no memory left) ends the process, as an unjoined thread would:
        // the others would wait for it at the next step for ever.
        auto work = [&](int k) noexcept {
            Share& share = shares[std::size_t(k)];
            if (k > 0)
                readShare(dirfd, batches, rq, gate, mask, kept.get(), k - 1, expected, true, share);
            step.arrive_and_wait();
            if (!merging)
                return;
            if (k == 0) {
                // Room for the whole list: made when the names were read, if that is enough.
                base = out.Items.size();
                std::size_t total = base;
                for (const Share& s : shares)
                    total += s.items.size() + s.kept;
                if (room.capacity() >= total + kRoomAfter && room.size() >= base) {
                    for (std::size_t i = 0; i < base; ++i)
                        room[i] = std::move(out.Items[i]);
                    out.Items.swap(room);
                }
                out.Items.reserve(total + kRoomAfter);
                out.Items.resize(total);
            }
            share.folders->Sort();
            share.files->Sort();
            step.arrive_and_wait();
            if (k == 0) {
                std::vector<TKRSortKeys*> folders, files;
                std::size_t folderCount = 0, fileCount = 0;
                for (Share& s : shares) {
                    folders.push_back(s.folders.get());
                    files.push_back(s.files.get());
                    folderCount += s.folders->Count();
                    fileCount += s.files->Count();
                }
                folderPlan.emplace(std::move(folders), TKRSortKeys::MergePieces(folderCount, threads));
                filePlan.emplace(std::move(files), TKRSortKeys::MergePieces(fileCount, threads));
                moves.resize(folderPlan->Pieces() + filePlan->Pieces());
            }
            step.arrive_and_wait();
            // The list owns the entries from here on.
            for (auto& item : share.items)
                (void)item.release();
            std::size_t slot = 0;
            for (const auto* plan : {&*folderPlan, &*filePlan}) {
                const std::size_t offset = base + (plan == &*filePlan ? folderPlan->Total() : 0);
                for (std::size_t piece = 0; piece < plan->Pieces(); ++piece, ++slot) {
                    if (piece % std::size_t(threads) != std::size_t(k))
                        continue;
                    auto& kept = moves[slot];
                    if (rq.Reuse)
                        kept.reserve(plan->PieceSize(piece)); // what is not taken over is not touched
                    plan->MergePiece(piece, [&](std::size_t at, TKRFileItem* item, quint32 tag) {
                        const std::size_t place = offset + at;
                        if (tag) {
                            kept.emplace_back(quint32(place), tag - 1); // taken over as it is
                        } else {
                            out.Items[place].reset(item);
                            item->Index = int(place);
                        }
                    });
                }
            }
        };
        platform::TThreadCrew::TJob helpers =
            platform::TThreadCrew::Shared().Start(threads - 1, [&work](int k) { work(k + 1); });
        [&]() noexcept {
            while (more && !gate.Cancelled() && batches.Read())
                ;
            batches.Finish(); // an error midway keeps what was read, as readdir would
            // The room of the merged list, touched here while the others make the entries: at
            // the merge it is fresh memory the others would wait for.
            if (expected) {
                const std::size_t names = out.Items.size() + batches.Names();
                room.reserve(names + kRoomAfter);
                room.resize(names);
            }
            readShare(dirfd, batches, rq, gate, mask, kept.get(), threads > 1 ? -1 : 0, expected, threads > 1, shares[0]);
            work(0);
        }();
        helpers.Wait();
        ::close(dirfd);
        const Target* t = gate.TryGet(); // each share waited for it
        merged = merging;
        if (merging) {
            std::size_t keptCount = 0;
            for (const Share& s : shares)
                keptCount += s.kept;
            out.Reused.Moves.reserve(keptCount);
            for (auto& piece : moves)
                out.Reused.Moves.insert(out.Reused.Moves.end(), piece.begin(), piece.end());
        } else if (t && !t->Sort) {
            // Unsorted: folders, then files, each in the order read (batch by batch).
            struct Run {
                std::size_t batch;
                Share* share;
                std::size_t from, to;
            };
            std::vector<Run> runs;
            for (Share& s : shares)
                for (std::size_t k = 0; k < s.batches.size(); ++k)
                    runs.push_back({s.batches[k].first, &s, s.batches[k].second,
                                    k + 1 < s.batches.size() ? s.batches[k + 1].second : s.items.size()});
            std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.batch < b.batch; });
            std::size_t total = out.Items.size();
            for (const Share& s : shares)
                total += s.items.size();
            out.Items.reserve(total + kRoomAfter);
            for (bool folderPass : {true, false})
                for (const Run& r : runs)
                    for (std::size_t i = r.from; i < r.to; ++i) {
                        auto& item = r.share->items[i];
                        if (item && (item->Kind == fkFolder) == folderPass) {
                            item->Index = int(out.Items.size());
                            out.Items.push_back(std::move(item));
                        }
                    }
        }
    }
    const Target* t = gate.Wait();
    if (!t)
        return {};
    out.Order = t->Order;
    // Counted by the threads that made the entries, when every one of them is in the list
    // (none kept from the replaced list, none left out by a read cut short).
    const bool whole = shares.empty() || (!rq.Reuse && (merged || !t->Sort));
    TKRListMeasures parentMeasures;
    if (rq.WithParent) {
        TKRFileItem& up = *out.Items[0];
        up.Index = 0;
        up.Owner = t->Owner;
        if (t->Spec) {
            t->Spec->ColorItem(up);
            t->Spec->MeasureItem(up, parentMeasures);
        }
    }
    if (whole) {
        TKRListTally tally;
        if (rq.WithParent)
            tally.Add(*out.Items[0]);
        for (const Share& s : shares)
            tally.Add(s.tally);
        out.Tally = tally;
    }
    if (t->Spec) {
        auto m = std::make_shared<TKRListMeasures>();
        m->Key = t->Spec->MeasureKey;
        TKRRefillSpec::MergeMeasures(*m, std::move(parentMeasures));
        for (Share& s : shares)
            TKRRefillSpec::MergeMeasures(*m, std::move(s.measures));
        out.Measures = std::move(m);
    }
    // What the threads made on the way goes on a worker: for a big folder its blocks take a
    // millisecond or two to give back (unmapping interrupts every processor the process runs
    // on), and the list waits for nothing of it.
    if (shares.size() > 1) {
        auto scrap = std::make_shared<std::vector<Share>>(std::move(shares));
        QThreadPool::globalInstance()->start([scrap]() mutable { scrap.reset(); });
    }
    return out;
}

} // namespace

TKRFolderListing ReadFolder(const TKRFolderRequest& rq)
{
    Gate gate(rq);
    return readFolder(rq, gate);
}

// --- reads begun ahead ------------------------------------------------------------------------

struct TKRReadAhead::State {
    TKRFolderRequest Request; // what it lists
    Gate Target;
    int Watch = -1;           // inotify on the folder, set up before the read; -1: none
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    TKRFolderListing Listing;

    ~State()
    {
        if (Watch >= 0)
            ::close(Watch);
    }
    // Whether anything in the folder changed since the watch was set up (events pending).
    bool Changed() const
    {
        if (Watch < 0)
            return true;
        alignas(inotify_event) char buf[4096];
        const ssize_t n = ::read(Watch, buf, sizeof buf);
        return n != 0 && !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
};

namespace {

std::mutex& waitingLock()
{
    static std::mutex m;
    return m;
}

std::vector<std::shared_ptr<TKRReadAhead::State>>& waiting()
{
    static std::vector<std::shared_ptr<TKRReadAhead::State>> v;
    return v;
}

void abandon(std::vector<std::shared_ptr<TKRReadAhead::State>> states)
{
    for (const auto& state : states)
        state->Target.Abandon();
}

} // namespace

void TKRReadAhead::Start(const TKRFolderRequest& request)
{
    auto state = std::make_shared<State>();
    TKRFolderRequest& rq = state->Request;
    rq.Path = request.Path;
    rq.Mask = request.Mask;
    rq.ShowHidden = true; // the taker's own choice applies when it takes the read over
    rq.WithParent = request.WithParent;
    rq.Threads = request.Threads;
    {
        std::lock_guard<std::mutex> g(waitingLock());
        waiting().push_back(state);
    }
    QThreadPool::globalInstance()->start([state] {
        // Everything that changes in the folder from here on shows as an event.
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 && inotify_add_watch(fd, platform::EncodeName(state->Request.Path).constData(),
                                         IN_ONLYDIR | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM
                                             | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF) >= 0)
            state->Watch = fd;
        else if (fd >= 0)
            ::close(fd);
        TKRFolderListing listing = readFolder(state->Request, state->Target);
        std::lock_guard<std::mutex> g(state->Lock);
        state->Listing = std::move(listing);
        state->Finished = true;
        state->Done.notify_all();
    });
}

std::shared_ptr<TKRReadAhead> TKRReadAhead::Claim(const TKRFolderRequest& request)
{
    if (request.Reuse)
        return {};
    std::lock_guard<std::mutex> g(waitingLock());
    auto& list = waiting();
    for (auto it = list.begin(); it != list.end(); ++it) {
        const TKRFolderRequest& rq = (*it)->Request;
        if (rq.Path == request.Path && rq.Mask == request.Mask && rq.WithParent == request.WithParent) {
            std::shared_ptr<TKRReadAhead> claimed(new TKRReadAhead(std::move(*it)));
            list.erase(it);
            return claimed;
        }
    }
    return {};
}

void TKRReadAhead::DropUnclaimed()
{
    std::vector<std::shared_ptr<State>> dropped;
    {
        std::lock_guard<std::mutex> g(waitingLock());
        dropped.swap(waiting());
    }
    abandon(std::move(dropped));
}

TKRFolderListing TKRReadAhead::Finish(const TKRFolderRequest& request, bool* again)
{
    if (request.BeforeRead)
        request.BeforeRead();
    FState->Target.Set(request);
    TKRFolderListing listing;
    {
        std::unique_lock<std::mutex> g(FState->Lock);
        FState->Done.wait(g, [this] { return FState->Finished; });
        listing = std::move(FState->Listing);
    }
    const bool changed = FState->Target.Abandoned() || FState->Changed();
    if (again)
        *again = changed;
    if (!changed)
        return listing;
    listing = {}; // freed here, on the reading thread
    TKRFolderRequest rq = request;
    rq.BeforeRead = nullptr;
    return ReadFolder(rq);
}

TKRReadAhead::~TKRReadAhead()
{
    abandon({FState});
}

void PrepareFirstRead()
{
    (void)typeNames().forFolder();
    (void)typeNames().lookup(QStringLiteral("txt")); // the names by extension
    (void)std::make_unique<TKRFileItem>(); // the entries' first page
    platform::TThreadCrew::Shared().Prepare(readingThreads() - 1);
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
