/*
 * Checks how lists of files travel through MIME data and how a drag or drop is decided. Data is
 * read from fixtures as other file managers wrote it, or written and read back, and the source and
 * target objects meet over the application's clipboard. The drop target is driven by direct calls
 * to DragEnter, DragOver, DragLeave and Drop with made-up keys, positions and offered effects, so
 * no real drag takes place. An effect, copy or move, goes with the files throughout, since it
 * decides whether the originals stay.
 */
#include "TestSupport.h"

#include "platform/NameCodec.h"
#include "shell/KRDropSource.h"
#include "shell/KRDropTarget.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace Krdropsource;
using namespace Krdroptarget;

namespace {

// The MIME data a file manager left, one fixture file per format ("text_uri-list" is
// text/uri-list).
std::unique_ptr<QMimeData> fixtureMime(const QString& name)
{
    auto data = std::make_unique<QMimeData>();
    QDir dir(fixturePath(QStringLiteral("clipboard/") + name));
    for (const QString& f : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(f));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << f.toStdString();
        QString mime = f;
        // Only the first underscore becomes the slash, so later ones stay part of the type. Each
        // fixture file name therefore needs an underscore at that place.
        mime.replace(mime.indexOf(u'_'), 1, u'/');
        data->setData(mime, file.readAll());
    }
    return data;
}

} // namespace

TEST(DragDropData, ReadsWhatOtherFileManagersWrite)
{
    // The single byte E9 is not valid UTF-8. DecodeName keeps it in the string in a form that
    // EncodeName turns back into the same byte, which the last check of this test confirms.
    const QString invalid = platform::DecodeName(QByteArray("/home/ann/caf\xE9"));
    struct Case {
        const char* fixture;
        QStringList files;
        int rejected;
        DWORD effect;
    } cases[] = {
        {"gnome-copy", {"/home/ann/a b.txt", QString::fromUtf8("/home/ann/\xC3\xA9t\xC3\xA9")}, 0, DROPEFFECT_COPY},
        {"gnome-cut-text", {"/home/ann/report#1.txt", "/home/ann/100%"}, 0, DROPEFFECT_MOVE},
        {"kde-cut", {"/home/ann/Music/x.ogg"}, 0, DROPEFFECT_MOVE},
        {"xfce-cut", {"/home/ann/doc.txt"}, 0, DROPEFFECT_MOVE},
        // Only local files count; "/" alone and a NUL byte name no file to copy.
        {"uri-mixed", {"/home/ann/y", "/etc/z"}, 7, DROPEFFECT_COPY},
        {"latin1-name", {invalid}, 0, DROPEFFECT_COPY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto data = fixtureMime(QString::fromLatin1(c.fixture));
        QStringList files;
        // Starting from -1 shows that the count is really written, even when it is 0.
        int rejected = -1;
        EXPECT_TRUE(HasFileFormats(data.get()));
        // One usable file is enough for success: "uri-mixed" has seven entries rejected and still
        // answers true with two files.
        EXPECT_EQ(ReadDropFiles(data.get(), files, &rejected), !c.files.isEmpty());
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(rejected, c.rejected);
        EXPECT_EQ(PreferredDropEffect(data.get()), c.effect);
    }
    EXPECT_EQ(platform::EncodeName(invalid), QByteArray("/home/ann/caf\xE9"));
}

TEST(DragDropData, WrittenListsRoundTripExactBytes)
{
    // Each path is awkward in its own way: characters with a meaning in URLs, letters outside
    // ASCII, bytes that are not UTF-8, and a line break, which would split an entry in a
    // line-based list if it were not escaped.
    const QStringList paths = {QStringLiteral("/tmp/a b%#?.txt"), QString::fromUtf8("/tmp/\xE6\x97\xA5\xE6\x9C\xAC"),
                               platform::DecodeName(QByteArray("/tmp/\xFF\xFEname")), QStringLiteral("/tmp/line\nbreak")};
    for (const DWORD effect : {DWORD(DROPEFFECT_COPY), DWORD(DROPEFFECT_MOVE)}) {
        // The returned data belongs to the caller, so it goes straight into a unique_ptr.
        std::unique_ptr<QMimeData> data(CreateFileMimeData(paths, effect));
        QStringList back;
        ASSERT_TRUE(ReadDropFiles(data.get(), back));
        EXPECT_EQ(back, paths);
        EXPECT_EQ(PreferredDropEffect(data.get()), effect);
        // The other file managers read the GNOME list and the KDE cut mark.
        const QByteArray gnome = data->data(QString::fromLatin1(MimeGnomeCopied));
        EXPECT_TRUE(gnome.startsWith(effect == DROPEFFECT_MOVE ? "cut\nfile:///tmp/" : "copy\nfile:///tmp/"));
        EXPECT_EQ(data->hasFormat(QString::fromLatin1(MimeKdeCut)), effect == DROPEFFECT_MOVE);
        // Qt's own reading of the list (what every Qt program gets) sees the valid names too.
        EXPECT_EQ(data->urls().value(0).toLocalFile(), paths[0]);
        EXPECT_EQ(data->urls().value(1).toLocalFile(), paths[1]);
        // The plain text form carries the names as raw bytes, one after another with line breaks
        // between, without URL escapes.
        EXPECT_EQ(data->data(QStringLiteral("text/plain")), platform::EncodeName(paths.join(u'\n')));
    }
    // Escaping works on the bytes of the name: FF becomes %FF and the space %20.
    EXPECT_EQ(FileUrlOfPath(platform::DecodeName(QByteArray("/a/\xFF b"))), QByteArray("file:///a/%FF%20b"));
}

TEST(DragDropData, DragResultAndEffectMapping)
{
    // The result is 0 for copy, 1 for move, 2 for link and 3 for nothing done. An action outside
    // the allowed types also counts as nothing done.
    EXPECT_EQ(DragResultOf(Qt::CopyAction, dtCopy | dtMove), 0);
    EXPECT_EQ(DragResultOf(Qt::MoveAction, dtCopy | dtMove), 1);
    EXPECT_EQ(DragResultOf(Qt::LinkAction, dtLink), 2);
    EXPECT_EQ(DragResultOf(Qt::IgnoreAction, dtCopy), 3);
    EXPECT_EQ(DragResultOf(Qt::MoveAction, dtCopy), 3); // not allowed
    EXPECT_EQ(EffectOfActions(Qt::CopyAction | Qt::LinkAction), DWORD(DROPEFFECT_COPY | DROPEFFECT_LINK));
    // The scroll flag travels in the same value as the effect and must not disturb the choice of
    // action.
    EXPECT_EQ(ActionOfEffect(DROPEFFECT_MOVE | DROPEFFECT_SCROLL), Qt::MoveAction);

    TKRDropFileSource source;
    source.SetShowImage(true);
    EXPECT_FALSE(source.ShowImage()); // nothing to show
    EXPECT_EQ(source.Execute(nullptr), 5);
}

TEST(DragDropClipboard, CutCopyAndPaste)
{
    QClipboard* clip = QGuiApplication::clipboard();
    // Known text on the clipboard makes it visible that copying an empty source fails without
    // replacing what was there.
    clip->setText(QStringLiteral("untouched"));
    TKRDropFileSource source;
    EXPECT_FALSE(source.CopyToClipboard());
    EXPECT_EQ(clip->text(), QStringLiteral("untouched"));

    TKRDropFileTarget target;
    // Plain text holds no files, so pasting it returns 0 and leaves the list empty.
    EXPECT_EQ(target.PasteFromClipboard(), 0);
    EXPECT_TRUE(target.Files.isEmpty());

    source.Files = {QStringLiteral("/srv/a"), QStringLiteral("/srv/b c")};
    ASSERT_TRUE(source.CutToClipboard());
    EXPECT_EQ(target.PasteFromClipboard(), DROPEFFECT_MOVE);
    EXPECT_EQ(target.Files, source.Files);
    ASSERT_TRUE(source.CopyToClipboard());
    EXPECT_EQ(target.PasteFromClipboard(), DROPEFFECT_COPY);

    // A bare list from a program that sets no cut mark is a copy; another program's cut a move.
    auto bare = std::make_unique<QMimeData>();
    bare->setData(QStringLiteral("text/uri-list"), "file:///srv/x\r\n");
    // The clipboard takes ownership of the data, hence release() and not get().
    clip->setMimeData(bare.release());
    EXPECT_EQ(target.PasteFromClipboard(), DROPEFFECT_COPY);
    clip->setMimeData(fixtureMime(QStringLiteral("gnome-cut-text")).release());
    EXPECT_EQ(target.PasteFromClipboard(), DROPEFFECT_MOVE);
    // A paste replaces the list: the one file from the paste before is gone, otherwise there would
    // be three.
    EXPECT_EQ(target.Files.size(), 2);
}

TEST(DropTarget, BuiltInEffectRule)
{
    QWidget control;
    control.resize(200, 200);
    TKRDropFileTarget target;
    target.Register(&control);
    auto data = fixtureMime(QStringLiteral("kde-cut"));
    const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    // Shift asks for a move, Ctrl for a copy and both for a link. A wish that the source does not
    // offer or the target does not allow gives way to another effect: Shift with only copy offered
    // still copies. With no key, copy comes first, then move. No allowed type at all means no
    // effect.
    struct Case {
        TDragTypes types;
        unsigned shift;
        DWORD offered;
        DWORD expected;
    } cases[] = {
        {dtCopy | dtMove | dtLink, 0, all, DROPEFFECT_COPY},
        {dtCopy | dtMove | dtLink, dsShift, all, DROPEFFECT_MOVE},
        {dtCopy | dtMove | dtLink, dsShift | dsCtrl, all, DROPEFFECT_LINK},
        {dtCopy | dtMove | dtLink, dsCtrl, all, DROPEFFECT_COPY},
        {dtCopy | dtMove | dtLink, dsShift, DROPEFFECT_COPY, DROPEFFECT_COPY},
        {dtMove | dtLink, 0, all, DROPEFFECT_MOVE},
        {dtLink, dsShift, all, DROPEFFECT_LINK},
        {0, dsShift, all, DROPEFFECT_NONE},
    };
    for (const Case& c : cases) {
        target.DragTypes = c.types;
        SCOPED_TRACE(testing::Message() << c.types << "/" << c.shift << "/" << c.offered);
        EXPECT_EQ(target.DragEnter(data.get(), c.shift, QPoint(100, 100), c.offered), c.expected);
        EXPECT_EQ(target.DragOver(c.shift, QPoint(100, 100), c.offered), c.expected);
        // Leaving ends the drag, so the next case starts without state from this one.
        target.DragLeave();
    }

    // 10 pixels from the bottom with a margin of 20: the scroll flag, and the list scrolls.
    target.DragTypes = dtCopy | dtMove | dtLink;
    int scrolled = 0;
    // Only the vertical step is added up; scrolling towards the bottom gives positive values.
    target.OnScroll = [&](int, int dy) { scrolled += dy; };
    target.DragEnter(data.get(), 0, QPoint(100, 100), all);
    EXPECT_EQ(target.DragOver(0, QPoint(100, 190), all), DWORD(DROPEFFECT_COPY | DROPEFFECT_SCROLL));
    EXPECT_TRUE(target.ScrollTimerActive());
    // Scrolling is driven by a timer, so events must run before the first step arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scrolled >= 1; }, kEventWaitMs));
    // Moving back to the middle of the 200 pixel high control clears the flag and stops the timer.
    EXPECT_EQ(target.DragOver(0, QPoint(100, 100), all), DWORD(DROPEFFECT_COPY));
    EXPECT_FALSE(target.ScrollTimerActive());
    target.DragLeave();

    // The owner's rule replaces the built-in one, and it adds no scroll flag by itself.
    target.OnGetDropEffect = [](TKRDropTarget*, unsigned, QPoint&, DWORD& e) { e &= DROPEFFECT_LINK; };
    // The position lies in the scroll margin on purpose: with the owner's rule set, the result is
    // the link effect alone.
    target.DragEnter(data.get(), 0, QPoint(100, 190), all);
    EXPECT_EQ(target.DragOver(0, QPoint(100, 190), all), DWORD(DROPEFFECT_LINK));
    target.DragLeave();
}

TEST(DropTarget, RefusesWhatHoldsNoLocalFile)
{
    QWidget control, other;
    control.resize(100, 100);
    TKRDropFileTarget target;
    target.DragTypes = dtCopy;
    ASSERT_TRUE(target.Register(&control));
    EXPECT_TRUE(control.acceptDrops());
    ASSERT_TRUE(target.Register(&other)); // the first control is let go
    EXPECT_FALSE(control.acceptDrops());
    EXPECT_EQ(target.Control(), &other);

    QMimeData text;
    text.setText(QStringLiteral("just words"));
    EXPECT_EQ(target.DragEnter(&text, 0, QPoint(50, 50), DROPEFFECT_COPY), DWORD(DROPEFFECT_NONE));
    EXPECT_EQ(target.DragOver(0, QPoint(50, 50), DROPEFFECT_COPY), DWORD(DROPEFFECT_NONE));

    QMimeData remote;
    // The format is one that can hold files, but neither URL is local, so both entries are counted
    // as refused.
    remote.setData(QStringLiteral("text/uri-list"), "https://example.org/a\r\nsmb://host/share/b\r\n");
    int refused = -1;
    bool dropped = false;
    target.OnRefused = [&](TKRDropFileTarget*, int n) { refused = n; };
    target.OnDrop = [&](TKRDropTarget*, unsigned, QPoint&, DWORD&) { dropped = true; };
    target.DragEnter(&remote, 0, QPoint(50, 50), DROPEFFECT_COPY);
    // A drop without any usable file returns no effect and skips OnDrop; OnRefused gets the number
    // of refused entries instead, and the drag is over all the same.
    EXPECT_EQ(target.Drop(&remote, 0, QPoint(50, 50), DROPEFFECT_COPY), DWORD(DROPEFFECT_NONE));
    EXPECT_FALSE(dropped);
    EXPECT_EQ(refused, 2);
    EXPECT_FALSE(target.Dragging());
}
