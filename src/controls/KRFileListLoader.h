// Icon and thumbnail loading for the file list control, on one worker thread per control.
//
// Phases: the control paints at once with cheap icons by name; after a paint it hands the
// loader the entries on screen (and one page beyond) whose icon or thumbnail is missing, as
// a snapshot of plain values {index, path, name, kind, attributes} stamped with the list's
// generation.  The worker resolves icons (stat, never file contents) and thumbnails (the
// freedesktop cache, else QImageReader at a scaled size) and posts results back in batches.
// The main thread applies a result only while its generation is current (every change of the
// list makes a new one), so a refill during loading applies nothing stale.  The
// worker never sees the control, its entries or its caches.
//
// Limits: only regular files are read for thumbnails (no FIFOs or devices), at most
// KRThumbMaxFileSize bytes, under Qt's image allocation limit.  A stale job stops at its next
// item; the destructor waits for the item in hand.
#pragma once

#include "platform/Win32.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quaneShell { class TKRShellImageList; }

constexpr qint64 KRThumbMaxFileSize = 128LL * 1024 * 1024;

struct TKRImageJobItem {
    int Index = -1;
    QString Path;     // absolute path, or the bare name when the entry is not on disk
    QString Name;     // display name
    int Kind = 3;
    DWORD Attributes = 0;
    bool Missing = false; // relative or vanished: only the name and attributes count
    bool Thumbnail = false; // thumbnail style: make a picture, else only the icon
};

struct TKRImageResult {
    int Index = -1;
    QString Path;          // as in the job, checked again before the result is applied
    int IconIndex = -1;
    int OverlayIndex = -1;
    QImage Image;          // a thumbnail picture; null: draw the icon
};

// What the worker runs for one entry.  Any thread; must not touch widgets.
class TKRImageProvider {
public:
    virtual ~TKRImageProvider() = default;
    // Fills result; `cancelled` turns true when the job went stale.
    virtual void Load(const TKRImageJobItem& item, int thumbSize, TKRImageResult& result,
                      const std::function<bool()>& cancelled) = 0;
};

// The standard provider: the icon registry's thread-safe lookups and the thumbnailer.
class TKRDefaultImageProvider : public TKRImageProvider {
public:
    explicit TKRDefaultImageProvider(quaneShell::TKRShellImageList* icons) : FIcons(icons) {}
    void Load(const TKRImageJobItem& item, int thumbSize, TKRImageResult& result,
              const std::function<bool()>& cancelled) override;

private:
    quaneShell::TKRShellImageList* FIcons;
};

// Whether files of this extension (with its dot, any case) share one picture: every type
// without an image reader does.
bool IsSharedThumbnailExt(const QString& ext);

// A picture of the file at most size x size, aspect kept, through the freedesktop thumbnail
// cache ($XDG_CACHE_HOME/thumbnails, PNG with Thumb::URI and Thumb::MTime), which is read
// when current and written when a new picture was made.  Null for anything that is not a
// readable regular image file.  Any thread.
QImage ExtractThumbnail(const QString& path, int size, const std::function<bool()>& cancelled = {});
// The freedesktop cache file of a path for a cache size (128 "normal", 256 "large").
QString ThumbnailCachePath(const QString& path, int cacheSize);

class TKRImageLoader : public QObject {
    Q_OBJECT
public:
    using TResultsEvent = std::function<void(const std::vector<TKRImageResult>& results, quint64 generation)>;

    TKRImageLoader(std::unique_ptr<TKRImageProvider> provider, TResultsEvent onResults);
    ~TKRImageLoader() override;

    // Main thread.  Makes `generation` current for `count` entries: queued jobs of older ones
    // are dropped and a running one stops at its next item.
    void Restart(quint64 generation, int count);
    // Main thread.  Makes every job stale (generation 0).
    void Stop() { Restart(0, 0); }
    // Main thread.  True the first time an index is asked for in the current generation.
    bool MarkRequested(int index);
    // Main thread.  Queues entries of the current generation; the thumbnail edge is copied.
    void Enqueue(quint64 generation, std::vector<TKRImageJobItem> items, int thumbSize);
    void SetProvider(std::unique_ptr<TKRImageProvider> provider);
    quint64 Generation() const { return FGeneration.load(); }
    // Jobs taken or waiting (tests wait for 0).
    int Pending() const;

private:
    struct TJob {
        quint64 Generation;
        TKRImageJobItem Item;
        int ThumbSize;
    };
    void Run();
    void Flush(std::vector<TKRImageResult>& batch, quint64 generation);

    std::unique_ptr<TKRImageProvider> FProvider; // used by the worker; replaced only while idle
    TResultsEvent FOnResults;
    std::atomic<quint64> FGeneration{0}; // written by the main thread, read by the worker
    std::vector<bool> FRequested;        // main thread only
    mutable std::mutex FLock;            // guards FQueue, FBusy, FQuit
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::deque<TJob> FQueue;
    int FBusy = 0;
    bool FQuit = false;
    std::thread FThread;
};
