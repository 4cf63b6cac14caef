/*
 * The tests fill a list view with real files from a temporary folder and check the icon numbers
 * and thumbnails its image loader gives the entries. WaitFor keeps the event loop running while a
 * worker does the loading, and an index of -1 marks an entry without a result yet. The first test
 * puts SlowProvider into the loader to hold a job while the list is refilled. The others use the
 * loader as the view sets it up, and check the thumbnail cache on disk, the view's own picture
 * cache and the handling of links.
 */
#include "FileListViewTestSupport.h"
#include "TestSupport.h"

#include "controls/KRFileListLoader.h"
#include "shell/KRSysImageList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace {

// Checks the condition before each round and once more at the end, so success right at the time
// limit still counts. If the condition holds at the start, it returns true without handling a
// single event.
bool WaitFor(const std::function<bool()>& cond, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return cond();
}

// Holds the first entry until released; answers an icon number made from the path's name,
// and a picture in thumbnail style, so that stale results would be recognised.
class SlowProvider : public TKRImageProvider {
public:
    // Blocks until Release, then answers at once in later calls, because released is never set
    // back.
    void Load(const TKRImageJobItem& item, int, TKRImageResult& r, const std::function<bool()>&) override
    {
        {
            std::unique_lock<std::mutex> lock(m);
            started = true;
            // The predicate makes a Release that came before the wait count, and sends a spurious
            // wake-up back to waiting.
            cv.wait(lock, [this] { return released; });
        }
        // Takes the part after the last slash: a path ending in "/old0003.png" gives "old0003.png"
        // and so icon 111, while the new names give 222.
        const QString name = item.Path.section(QLatin1Char('/'), -1);
        r.IconIndex = name.startsWith(QLatin1String("old")) ? 111 : 222;
        r.OverlayIndex = 0;
        if (item.Thumbnail) {
            r.Image = QImage(8, 8, QImage::Format_ARGB32);
            r.Image.fill(Qt::red);
        }
    }
    void Release()
    {
        // Changed under the lock, so that a worker between its check and its wait cannot miss the
        // signal. A second call does no harm.
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    // Atomic, because the test thread reads it without taking the lock.
    std::atomic<bool> started{false};
    bool released = false;
};

} // namespace

TEST(FileListViewLoader, RefillDuringLoadingAppliesNothingStale)
{
    // Details need just an icon number, while thumbnails also bring a picture that could be stored
    // under a stale path.
    for (TKRListStyle style : {qlsDetails, qlsThumbnails}) {
        TestDir dir;
        auto v = MakeView(500, 400, style);
        v->SetPath(dir.path());
        auto provider = std::make_unique<SlowProvider>();
        // Ownership moves to the loader below; the plain pointer stays usable as long as the
        // loader keeps this provider.
        SlowProvider* slow = provider.get();
        v->ImageLoader()->SetProvider(std::move(provider));
        // A failed assertion must not leave the worker waiting while the control is destroyed.
        struct ReleaseOnExit {
            SlowProvider* p;
            // Locals are destroyed in reverse order, so this runs before the view declared above
            // it goes away.
            ~ReleaseOnExit() { p->Release(); }
        } releaseOnExit{slow};
        QStringList oldNames = NumberedNames(40, QStringLiteral("old%1.png"));
        for (const QString& n : oldNames)
            dir.createFile(n, 10);
        FillList(*v, oldNames);
        // The refill must come while a job for an old name is held in Load; without this wait
        // nothing stale might ever arise.
        ASSERT_TRUE(WaitFor([&] { return slow->started.load(); })) << style;
        QStringList newNames = NumberedNames(40, QStringLiteral("new%1.png"));
        for (const QString& n : newNames)
            dir.createFile(n, 10);
        FillList(*v, newNames);
        slow->Release();
        ASSERT_TRUE(WaitFor([&] {
            return v->ImageLoader()->Pending() == 0 && v->FileList()->GetItems(0)->IconIndex != -1;
        })) << style;
        // Extra rounds give a late result the chance to arrive, so that a stale one would show in
        // the checks below.
        for (int k = 0; k < 20; ++k)
            QCoreApplication::processEvents();
        int loaded = 0;
        for (int i = 0; i < v->FileList()->Count(); ++i) {
            const TKRFileItem* it = v->FileList()->GetItems(i);
            EXPECT_NE(it->IconIndex, 111) << it->GetFileName().toStdString();
            // Counted, since the test asks for some new icons and not for one on each of the 40
            // rows.
            loaded += it->IconIndex == 222 ? 1 : 0;
        }
        EXPECT_GT(loaded, 0);
        // Pictures are looked up by full path, so one stored for a replaced entry would be found
        // here even though the entry is gone.
        for (const QString& n : oldNames)
            EXPECT_EQ(v->ShellImageList()->GetThumbnailIndex(dir.filePath(n)), -1) << n.toStdString();
        if (style == qlsThumbnails) {
            EXPECT_NE(v->ShellImageList()->GetThumbnailIndex(dir.filePath(newNames[0])), -1);
        }
    }
}

TEST(FileListViewLoader, ThumbnailsKeepAspectAndUseTheSharedCache)
{
    TestDir cache;
    // Must be set before the first extraction, so that thumbnails are written below the test's
    // folder and not in the user's own cache.
    EnvGuard env("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    TestDir dir;
    QImage big(2000, 1000, QImage::Format_RGB32);
    big.fill(Qt::blue);
    ASSERT_TRUE(big.save(dir.filePath("big.png")));
    // Starts with the PNG signature, so a look at the first bytes alone would take it for a
    // picture.
    dir.createFileWithContent("corrupt.png", QByteArray("\x89PNG\r\n\x1a\n garbage that is no image", 34));
    dir.createFile("a.txt", 5);
    dir.createFile("b.txt", 6);
    // Opening a pipe for reading normally blocks until a writer comes, and here none ever does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600), 0);

    const QImage t = ExtractThumbnail(dir.filePath("big.png"), 120);
    ASSERT_FALSE(t.isNull());
    // 2000 x 1000 fitted into 120 keeps its 2:1 shape: 120 x 60.
    EXPECT_EQ(t.size(), QSize(120, 60));
    EXPECT_TRUE(ExtractThumbnail(dir.filePath("corrupt.png"), 120).isNull());
    EXPECT_TRUE(ExtractThumbnail(dir.filePath("pipe.png"), 120).isNull()); // returns, never blocks
    EXPECT_TRUE(ExtractThumbnail(dir.filePath("missing.png"), 120).isNull());

    // The picture went into the freedesktop cache with its keys; a current entry is used.
    const QString cached = ThumbnailCachePath(dir.filePath("big.png"), 128);
    ASSERT_TRUE(QFile::exists(cached));
    EXPECT_TRUE(cached.startsWith(cache.path() + "/thumbnails/normal/"));
    // Qt's reader splits text keys at ':', so the keys are read from the decoded picture.
    const QImage stored(cached);
    EXPECT_FALSE(stored.text("Thumb::MTime").isEmpty());
    EXPECT_EQ(stored.text("Thumb::URI"), QUrl::fromLocalFile(dir.filePath("big.png")).toString(QUrl::FullyEncoded));
    // A green picture under the same keys replaces the blue one, so the colour of the next result
    // tells whether it came from the cache or from the file.
    QImage marked(128, 64, QImage::Format_RGB32);
    marked.fill(Qt::green);
    marked.setText("Thumb::URI", stored.text("Thumb::URI"));
    marked.setText("Thumb::MTime", stored.text("Thumb::MTime"));
    ASSERT_TRUE(marked.save(cached, "PNG"));
    EXPECT_EQ(ExtractThumbnail(dir.filePath("big.png"), 120).pixel(5, 5), QColor(Qt::green).rgb());
    // A stale entry (other modification time) is not used.
    marked.setText("Thumb::MTime", "1");
    ASSERT_TRUE(marked.save(cached, "PNG"));
    EXPECT_EQ(ExtractThumbnail(dir.filePath("big.png"), 120).pixel(5, 5), QColor(Qt::blue).rgb());

    auto v = MakeView(600, 600, qlsThumbnails);
    v->SetPath(dir.path());
    FillList(*v, {"big.png", "corrupt.png", "a.txt", "b.txt", "pipe.png"});
    auto item = [&](int i) { return v->FileList()->GetItems(i); };
    auto indexOf = [&](const char* n) { return v->FileList()->IndexOfName(QString::fromLatin1(n)); };
    // The corrupt picture and the pipe must get an index too, although no thumbnail can be
    // extracted from them.
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 0; i < v->FileList()->Count(); ++i)
            if (item(i)->ThumbIndex == -1)
                return false;
        return true;
    }));
    const QPixmap& pm = v->ShellImageList()->GetThumbnail(item(indexOf("big.png"))->ThumbIndex);
    EXPECT_EQ(pm.width(), v->EffectiveThumbSize());
    EXPECT_EQ(pm.height(), v->EffectiveThumbSize() / 2);
    // Files without a picture of their own share one per extension, stored under ".txt" instead of
    // a path.
    EXPECT_EQ(item(indexOf("a.txt"))->ThumbIndex, item(indexOf("b.txt"))->ThumbIndex);
    EXPECT_EQ(v->ShellImageList()->GetThumbnailIndex(".txt"), item(indexOf("a.txt"))->ThumbIndex);
    v->grab();

    // The same folder keeps the cache, another one clears it.
    const int count = v->ShellImageList()->ThumbnailCount();
    v->SetPath(dir.path());
    EXPECT_EQ(v->ShellImageList()->ThumbnailCount(), count);
    v->SetPath(cache.path());
    EXPECT_EQ(v->ShellImageList()->ThumbnailCount(), 0);
    // The list was not refilled, so the entry is still there, and its index into the cleared cache
    // has to be reset.
    EXPECT_EQ(item(0)->ThumbIndex, -1);
}

TEST(FileListViewLoader, IconsOnlyWhenShownAndFromTheEntryOnDisk)
{
    TestDir dir;
    dir.createDir("sub");
    dir.createFile("x.txt", 3);
    dir.createSymlink("link.txt", dir.filePath("x.txt"));
    auto v = MakeView(500, 300, qlsDetails);
    v->SetShowIcon(false);
    v->SetPath(dir.path());
    FillList(*v, {"sub/", "link.txt", "x.txt"});
    // Gives loading 50 rounds in which to start wrongly before the checks that nothing was asked
    // for.
    for (int k = 0; k < 50; ++k)
        QCoreApplication::processEvents();
    EXPECT_EQ(v->ImageLoader()->Pending(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(v->FileList()->GetItems(i)->IconIndex, -1);

    v->SetShowIcon(true);
    FillList(*v, {"sub/", "link.txt", "x.txt"});
    // Waits for the last entry alone; the checks on the folder and the link count on theirs being
    // loaded by then.
    ASSERT_TRUE(WaitFor([&] { return v->FileList()->GetItems(2)->IconIndex != -1; }));
    const TKRFileItem* sub = v->FileList()->GetItems(0);
    const TKRFileItem* link = v->FileList()->GetItems(1);
    const TKRFileItem* file = v->FileList()->GetItems(2);
    EXPECT_EQ(sub->IconIndex, v->ShellImageList()->FolderIndex());
    // The link shows the icon of the file it points to and differs by its overlay alone.
    EXPECT_EQ(link->IconIndex, file->IconIndex);
    EXPECT_EQ(link->OverlayIndex, quaneShell::qovLink);
    EXPECT_EQ(file->OverlayIndex, quaneShell::qovNone);
    // A change of style loads every icon again.
    v->SetListStyle(qlsNames);
    // Read before any further event is handled, so the reset is seen before new icons can arrive.
    EXPECT_EQ(v->FileList()->GetItems(2)->IconIndex, -1);
}
