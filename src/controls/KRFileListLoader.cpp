/*
 * Finds a thumbnail or icon for file list entries on a worker thread and hands the results back in
 * batches. Enqueue fills a locked queue, Run takes one job at a time and calls the provider's
 * Load, and Flush posts results to the loader's own thread. The default provider tries
 * ExtractThumbnail, which reads and fills a PNG cache on disk, before settling for an icon index.
 * Restart changes the current generation number, so unfinished jobs carrying another number are
 * skipped or their results dropped.
 */
#include "controls/KRFileListLoader.h"
#include "platform/NameCodec.h"

#include "shell/KRSysImageList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <sys/stat.h>

// True means Qt has no reader for the extension, so Load goes straight to the icon. An empty
// extension also gives true.
bool IsSharedThumbnailExt(const QString& ext)
{
    static const QSet<QString> own = [] {
        QSet<QString> s;
        for (const QByteArray& f : QImageReader::supportedImageFormats())
            s.insert(QLatin1Char('.') + QString::fromLatin1(f).toLower());
        s.insert(QStringLiteral(".jpg"));
        s.insert(QStringLiteral(".jpeg"));
        return s;
    }();
    return !own.contains(ext.toLower());
}

QString ThumbnailCachePath(const QString& path, int cacheSize)
{
    // The hash covers the same URL bytes that writeCache stores as Thumb::URI, so name and content
    // can be matched later.
    const QByteArray uri = platform::EncodedFileUrl(path);
    const QByteArray md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails/");
    return base + (cacheSize > 128 ? QStringLiteral("large/") : QStringLiteral("normal/")) + QString::fromLatin1(md5) + QStringLiteral(".png");
}

namespace {

QImage readScaled(const QString& file, int edge)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // The limit is static in Qt and so applies to other readers in the process too; a picture
    // needing more memory fails to decode.
    reader.setAllocationLimit(256); // megabytes
    const QSize full = reader.size();
    // Scaling during the decode avoids holding the full picture: 4000x3000 with edge 256 is read
    // as 256x192. A 4000x10 strip at 128 would round to height 0, hence the minimum of 1.
    if (full.isValid() && (full.width() > edge || full.height() > edge))
        reader.setScaledSize(full.scaled(edge, edge, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage img = reader.read();
    if (img.isNull())
        return img;
    // Catches formats that could not report their size before decoding.
    if (img.width() > edge || img.height() > edge)
        img = img.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
}

void writeCache(const QString& cacheFile, QImage img, const QByteArray& uri, qint64 mtime, qint64 size)
{
    const QFileInfo fi(cacheFile);
    QDir dir = fi.dir();
    if (!dir.exists()) {
        if (!QDir().mkpath(dir.path()))
            return;
        // Only newly created folders are restricted to the owner, both the size folder and its
        // parent.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(QFileInfo(dir.path()).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    img.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(uri));
    img.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    img.setText(QStringLiteral("Thumb::Size"), QString::number(size));
    img.setText(QStringLiteral("Software"), QStringLiteral("Korvandel"));
    // QSaveFile writes to a temporary file and renames it on commit, so another reader never sees
    // half a PNG.
    QSaveFile out(cacheFile);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (img.save(&out, "PNG"))
        out.commit();
    else
        out.cancelWriting();
}

} // namespace

QImage ExtractThumbnail(const QString& path, int size, const std::function<bool()>& cancelled)
{
    if (size <= 0 || !path.startsWith(QLatin1Char('/')))
        return QImage();
    struct stat st {};
    const QByteArray native = platform::EncodeName(path);
    // stat, not open: a FIFO or device would block the worker.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > KRThumbMaxFileSize)
        return QImage();
    // Two cache sizes serve all requests: 96 uses 128, 200 uses 256. A request for 512 also gets
    // at most 256, since nothing is scaled up.
    const int cacheSize = size > 128 ? 256 : 128;
    const QString cacheFile = ThumbnailCachePath(path, cacheSize);
    const QByteArray uri = platform::EncodedFileUrl(path);
    const qint64 mtime = qint64(st.st_mtim.tv_sec);
    {
        // Qt's reader splits text keys at ':', so the keys are checked on the decoded picture.
        QImage img;
        if (QFileInfo::exists(cacheFile) && img.load(cacheFile, "PNG")
            && img.text(QStringLiteral("Thumb::MTime")) == QString::number(mtime)
            && img.text(QStringLiteral("Thumb::URI")) == QString::fromUtf8(uri)) {
            if (img.width() > size || img.height() > size)
                img = img.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return img;
        }
    }
    if (cancelled && cancelled())
        return QImage();
    // Decodes at the cache size, not the requested one, so the stored file can serve other
    // requests that share it.
    QImage img = readScaled(path, cacheSize);
    if (img.isNull())
        return img;
    // Never thumbnail the thumbnail cache itself.
    const QString cacheRoot = QFileInfo(cacheFile).dir().path();
    // The parent of the size folder is compared, which covers both "normal" and "large". Such
    // files still get a picture, but it isn't saved.
    if (!path.startsWith(QFileInfo(cacheRoot).path() + QLatin1Char('/')))
        writeCache(cacheFile, img, uri, mtime, qint64(st.st_size));
    if (img.width() > size || img.height() > size)
        img = img.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
}

void TKRDefaultImageProvider::Load(const TKRImageJobItem& item, int thumbSize, TKRImageResult& result,
                                   const std::function<bool()>& cancelled)
{
    if (item.Thumbnail && !item.Missing && item.Kind == 3) {
        const int dot = item.Name.lastIndexOf(QLatin1Char('.'));
        // A leading dot does not start an extension: "a.PNG" gives ".PNG", while ".png" gives
        // none.
        const QString ext = dot > 0 ? item.Name.mid(dot) : QString();
        if (!IsSharedThumbnailExt(ext)) {
            result.Image = ExtractThumbnail(item.Path, thumbSize, cancelled);
            if (!result.Image.isNull())
                return;
        }
    }
    if (cancelled && cancelled())
        return;
    if (item.Kind == 4) {
        result.IconIndex = FIcons->IconIndexOfName(QStringLiteral("drive-harddisk"), QStringLiteral("drive-harddisk"));
        result.OverlayIndex = 0;
        return;
    }
    result.IconIndex = FIcons->GetIconIndex(item.Path, item.Attributes, !item.Missing);
    result.OverlayIndex = item.Missing ? 0 : quaneShell::TKRShellImageList::OverlayOf(item.Path);
}

TKRImageLoader::TKRImageLoader(std::unique_ptr<TKRImageProvider> provider, TResultsEvent onResults)
    : FProvider(std::move(provider)), FOnResults(std::move(onResults))
{
    // Started in the body, once the provider and callback are in place for Run to use.
    FThread = std::thread([this] { Run(); });
}

TKRImageLoader::~TKRImageLoader()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQuit = true;
        FQueue.clear();
    }
    // Makes a running job with a nonzero generation see itself as cancelled, which shortens the
    // join.
    FGeneration.store(0);
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TKRImageLoader::Restart(quint64 generation, int count)
{
    // Set before the queue is cleared, so a job already taken by Run turns stale at once.
    FGeneration.store(generation);
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.clear();
    }
    // Not guarded by FLock, and Run never touches it; call Restart and MarkRequested from the same
    // thread.
    FRequested.assign(size_t(qMax(0, count)), false);
}

bool TKRImageLoader::MarkRequested(int index)
{
    if (index < 0 || index >= int(FRequested.size()) || FRequested[size_t(index)])
        return false;
    FRequested[size_t(index)] = true;
    return true;
}

void TKRImageLoader::Enqueue(quint64 generation, std::vector<TKRImageJobItem> items, int thumbSize)
{
    if (items.empty() || generation != FGeneration.load())
        return;
    {
        std::lock_guard<std::mutex> lock(FLock);
        for (auto& it : items)
            FQueue.push_back({generation, std::move(it), thumbSize});
    }
    FWake.notify_one();
}

void TKRImageLoader::SetProvider(std::unique_ptr<TKRImageProvider> provider)
{
    std::unique_lock<std::mutex> lock(FLock);
    FQueue.clear();
    // The wait releases FLock so Run can finish its job, then holds it again during the swap.
    // Calling this from inside Load would wait forever.
    FIdle.wait(lock, [this] { return FBusy == 0; });
    FProvider = std::move(provider);
}

int TKRImageLoader::Pending() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return int(FQueue.size()) + FBusy;
}

void TKRImageLoader::Flush(std::vector<TKRImageResult>& batch, quint64 generation)
{
    if (batch.empty())
        return;
    // Posted to this object: when the loader is destroyed first, Qt drops the event.
    QMetaObject::invokeMethod(this, [this, results = std::move(batch), generation] {
        if (FOnResults)
            FOnResults(results, generation);
    }, Qt::QueuedConnection);
    batch.clear();
}

void TKRImageLoader::Run()
{
    std::vector<TKRImageResult> batch;
    quint64 batchGeneration = 0;
    for (;;) {
        TJob job;
        {
            std::unique_lock<std::mutex> lock(FLock);
            // Sends a partial batch before sleeping. The lock is released meanwhile, and the wait
            // below rechecks the queue, so a job added in between isn't missed.
            if (FQueue.empty() && !batch.empty()) {
                lock.unlock();
                Flush(batch, batchGeneration);
                lock.lock();
            }
            FWake.wait(lock, [this] { return FQuit || !FQueue.empty(); });
            if (FQuit)
                return;
            job = std::move(FQueue.front());
            FQueue.pop_front();
            // Raised under the same lock as the pop, so Pending and SetProvider never overlook the
            // job.
            ++FBusy;
        }
        const auto stale = [this, g = job.Generation] { return FGeneration.load() != g; };
        if (!stale()) {
            // Keeps a batch to a single generation.
            if (!batch.empty() && batchGeneration != job.Generation)
                batch.clear();
            TKRImageResult r;
            r.Index = job.Item.Index;
            r.Path = job.Item.Path;
            try {
                FProvider->Load(job.Item, job.ThumbSize, r, stale);
            } catch (...) {
                // A failing entry keeps its cheap icon.
            }
            if (!stale()) {
                batchGeneration = job.Generation;
                batch.push_back(std::move(r));
                // Thumbnail jobs are sent at once, others gathered: 70 icon jobs queued together
                // go out as 32, 32 and 6.
                if (batch.size() >= 32 || job.Item.Thumbnail)
                    Flush(batch, batchGeneration);
            }
        }
        {
            std::lock_guard<std::mutex> lock(FLock);
            --FBusy;
        }
        FIdle.notify_all();
    }
}
