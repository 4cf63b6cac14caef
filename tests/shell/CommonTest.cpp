/*
 * Exercises the shell's shared dialogs and helpers, from the system error box and the delete
 * question to temporary folders, path completion and pixel copying. The dialogs block in an event
 * loop of their own, so a test first arms WhenModal with what to read and press, then makes the
 * blocking call, and compares the captured values once it has returned. Settings hooks, the main
 * form and the folder picker are shared by the whole process, so a test that sets one also takes
 * it back. The folder tests work in a TestDir and look at the file system itself, not just at the
 * returned path.
 */
#include "DlgTestSupport.h"
#include "TestSupport.h"

#include "shell/Common.h"
#include "shell/KRLabel.h"
#include "platform/NameCodec.h"
#include "shell/formDelWarning.h"

#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Clears the settings hooks after a test.
struct SettingAccessGuard {
    // A default-constructed value replaces all hooks at once. Some tests install lambdas that
    // capture their locals by reference, and those must not be reachable once the test has ended.
    ~SettingAccessGuard() { CommonSettingAccess = TCommonSettingAccess(); }
};

struct stat LStat(const QString& path)
{
    // The struct starts zeroed because EXPECT_EQ does not stop the test: after a failed lstat the
    // mode is 0, so the caller's check for a folder fails too instead of reading garbage.
    struct stat st {};
    // lstat describes a symbolic link itself rather than its target, so a link to a folder does
    // not pass for a folder.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

void ExpectPrivateFolder(const QString& path)
{
    const struct stat st = LStat(path);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << path.toStdString();
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The mask drops the file type bits and leaves the permissions: 0700 means that the owner has
    // full access and group and others have none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace

// --- ShowSystemError --------------------------------------------------------------------------

TEST(CommonSystemError, ShowsTheSystemTextAndAnswers)
{
    // An empty title stands for the default one, and ask adds the question about the remaining
    // files and replaces OK by Yes and No. Without ask the only answer is OK, which counts as
    // true.
    struct Case {
        DWORD code;
        const char* title;
        bool ask;
        QString path;
        QMessageBox::StandardButton press;
        const char* expectTitle;
        const char* expectText;
        bool expectResult;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "", false, "", QMessageBox::Ok, "Korvandel Error", "Access is denied.", true},
        {ERROR_ACCESS_DENIED, "Copy", true, "", QMessageBox::No, "Copy",
         "Access is denied.\nDo you want to keep working on the rest of the files?", false},
        {ERROR_DISK_FULL, "", true, "", QMessageBox::Yes, "Korvandel Error",
         "There is not enough space on the disk.\nDo you want to keep working on the rest of the files?", true},
        {99999, "", false, "", QMessageBox::Ok, "Korvandel Error", "Unknown error occurred. Error number: 99999", true},
        // The file it concerns comes first, quoted.
        {ERROR_ACCESS_DENIED, "", true, "/home/u/new folder", QMessageBox::Yes, "Korvandel Error",
         "\"/home/u/new folder\"\nAccess is denied.\nDo you want to keep working on the rest of the files?", true},
        // A name that is not UTF-8, or holds a line break, is shown as the panes show it.
        {ERROR_ACCESS_DENIED, "", false, platform::DecodeName(QByteArray("/home/u/caf\xE9\nx")), QMessageBox::Ok,
         "Korvandel Error", "\"/home/u/caf\\xE9\\nx\"\nAccess is denied.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        QString title, text;
        bool hasOther = false;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            // button() gives null for a standard button the box does not have. The button looked
            // for is the one of the other mode, OK when a question is asked and Yes when not, so
            // hasOther must stay false.
            hasOther = box->button(c.ask ? QMessageBox::Ok : QMessageBox::Yes) != nullptr;
            box->button(c.press)->click();
        });
        EXPECT_EQ(ShowSystemError(c.code, c.title, c.ask, c.path), c.expectResult);
        EXPECT_EQ(title, c.expectTitle);
        EXPECT_EQ(text, c.expectText);
        EXPECT_FALSE(hasOther);
    }
}

// --- ConfirmDelete ----------------------------------------------------------------------------

TEST(CommonConfirmDelete, ThreeModesAndTheirAnswers)
{
    SettingAccessGuard guard;
    // With the setting on, whether the Delete button shows depends on the mode alone: it is there
    // for the Trash and hidden when the items are deleted or shredded anyway.
    CommonSettingAccess.ShowDelBtn = [] { return true; };
    // The mode goes in and out by reference. Pressing btnDelete in qdmRecycleBin answers true and
    // turns the mode into qdmDelete, so the caller must read it again afterwards; the other
    // answers leave it as it was.
    struct Case {
        int mode;
        const char* press; // object name of the button, or "esc"
        const char* action; // part of the question
        bool deleteShown;
        bool expectResult;
        int expectMode;
    } cases[] = {
        {qdmRecycleBin, "btnDelete", "send to the Trash", true, true, qdmDelete},
        {qdmRecycleBin, "btnYes", "send to the Trash", true, true, qdmRecycleBin},
        {qdmRecycleBin, "btnNo", "send to the Trash", true, false, qdmRecycleBin},
        {qdmDelete, "btnYes", "delete", false, true, qdmDelete},
        {qdmDelete, "esc", "delete", false, false, qdmDelete},
        {qdmShred, "btnYes", "shred (nothing shredded can be recovered)", false, true, qdmShred},
        {qdmShred, "btnNo", "shred (nothing shredded can be recovered)", false, false, qdmShred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.press) + " in mode " + std::to_string(c.mode));
        QString question;
        bool deleteShown = false;
        WhenModal<TfDelWarning>([&](TfDelWarning* w) {
            question = w->lMsg->GetActualText();
            // Visibility has to be read before a button is pressed, since the press closes the
            // form, which then frees itself.
            deleteShown = w->btnDelete->isVisible();
            // The conversion to QString makes this a comparison of text; two const char pointers
            // would be compared by address.
            if (QString(c.press) == "esc")
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->findChild<QPushButton*>(c.press)->click();
        });
        // A fresh copy for each case, because ConfirmDelete may write to it.
        int mode = c.mode;
        EXPECT_EQ(ConfirmDelete(1, "report.txt", mode), c.expectResult);
        EXPECT_EQ(mode, c.expectMode);
        EXPECT_EQ(deleteShown, c.deleteShown);
        EXPECT_EQ(question, QString("Are you sure you want to %1 a following file/folder?\n\nreport.txt").arg(c.action));
        EXPECT_EQ(fDelWarning, nullptr) << "the form frees itself"; // deferred delete ran in the loop
    }
}

TEST(CommonConfirmDelete, SeveralItemsAreCounted)
{
    QString question;
    // With more than one item the name is passed empty and the question shows the count in its
    // place.
    WhenModal<TfDelWarning>([&](TfDelWarning* w) {
        question = w->lMsg->GetActualText();
        w->btnNo->click();
    });
    int mode = qdmDelete;
    EXPECT_FALSE(ConfirmDelete(3, QString(), mode));
    EXPECT_EQ(question, "Are you sure you want to delete folowing files/folders?\n\n3 selected files/folders");
}

TEST(CommonConfirmDelete, NamesWithMarkupShowAsTextAndLongNamesKeepTheirExtension)
{
    QWidget main;
    // The main form's width limits how long a name may be shown, so it is fixed here to give the
    // check at the end a known bound.
    main.resize(500, 400);
    SetApplicationMainForm(&main);
    const QString names[] = {"<b>x</b>&lt;<c0000FF>.txt", QString(400, QChar('n')) + ".tar.gz",
                             platform::DecodeName(QByteArray("caf\xE9.txt"))};
    QString shown[3];
    for (int i = 0; i < 3; ++i) {
        WhenModal<TfDelWarning>([&](TfDelWarning* w) {
            // The message consists of the question, an empty line and the name. Splitting at line
            // breaks and keeping everything from field 2 on leaves just the name.
            shown[i] = w->lMsg->GetActualText().section(QChar('\n'), 2);
            w->btnNo->click();
        });
        int mode = qdmDelete;
        ConfirmDelete(1, names[i], mode);
    }
    // The main form is a local of this test, so it is deregistered before it is destroyed.
    SetApplicationMainForm(nullptr);
    EXPECT_EQ(shown[0], names[0]);
    EXPECT_EQ(shown[2], "caf\\xE9.txt"); // a byte that is not UTF-8, as the panes show it
    // Only the last extension survives the shortening: the 400 letters followed by ".tar.gz" end
    // in an ellipsis and ".gz".
    EXPECT_TRUE(shown[1].endsWith(QString(QChar(0x2026)) + ".gz")) << shown[1].right(8).toStdString();
    QFont bold = main.font();
    bold.setBold(true);
    // Measured in the bold variant of the main form's font, the shortened name has to fit into 500
    // - 150 = 350 pixels.
    EXPECT_LE(QFontMetrics(bold).horizontalAdvance(shown[1]), 500 - 150);
}

TEST(CommonConfirmDelete, FocusFollowsTheDefaultButtonSetting)
{
    SettingAccessGuard guard;
    // Setting 0 puts the focus on Delete, but falls back to Yes when that button is hidden, as the
    // second case shows; 1 means Yes and 2 means No.
    struct Case {
        bool showDelete;
        int def;
        const char* focused;
    } cases[] = {{true, 0, "btnDelete"}, {false, 0, "btnYes"}, {true, 1, "btnYes"}, {true, 2, "btnNo"}};
    for (const Case& c : cases) {
        // Both lambdas refer to the loop's current case. They are replaced on the next round, and
        // the guard clears the last pair.
        CommonSettingAccess.ShowDelBtn = [&] { return c.showDelete; };
        CommonSettingAccess.DefDelBtn = [&] { return c.def; };
        QString focused;
        WhenModal<TfDelWarning>([&](TfDelWarning* w) {
            // A form without a focused widget yields an empty name, so the comparison below fails
            // with a message instead of crashing on a null pointer.
            focused = w->focusWidget() ? w->focusWidget()->objectName() : QString();
            // The form keeps a minimum width even for a name as short as "a".
            EXPECT_GE(w->width(), 350);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        int mode = qdmRecycleBin;
        EXPECT_FALSE(ConfirmDelete(1, "a", mode));
        EXPECT_EQ(focused, c.focused) << c.def;
    }
}

// --- The private temporary folder -----------------------------------------------------------

TEST(CommonTempFolder, CreatesAPrivateFolderAndReusesIt)
{
    TestDir dir;
    const QString expected = dir.filePath("KorvandelTmp");
    ::umask(0); // the folder is private whatever the umask says
    const QString first = PrivateFolderIn(dir.path(), "KorvandelTmp");
    ::umask(022);
    EXPECT_EQ(first, expected);
    ExpectPrivateFolder(first);
    // The second call finds the folder made by the first. As it belongs to this user and has mode
    // 0700, it is taken again and no suffixed one is made.
    EXPECT_EQ(PrivateFolderIn(dir.path(), "KorvandelTmp"), expected);
}

TEST(CommonTempFolder, PlantedEntriesAreNeverUsed)
{
    // Each case puts something at the path the folder would get; plant also receives a second
    // folder for links to point to. The open folder needs chmod after mkdir, because mkdir's mode
    // is reduced by the umask: with 022, 0777 would become 0755.
    struct Case {
        const char* what;
        std::function<void(const QString& path, const QString& elsewhere)> plant;
    } cases[] = {
        {"symlink to a folder", [](const QString& p, const QString& e) { QFile::link(e, p); }},
        {"dangling symlink", [](const QString& p, const QString& e) { QFile::link(e + "/missing", p); }},
        {"folder open to others", [](const QString& p, const QString&) { ::mkdir(QFile::encodeName(p), 0777); ::chmod(QFile::encodeName(p), 0777); }},
        {"group-readable folder", [](const QString& p, const QString&) { ::mkdir(QFile::encodeName(p), 0750); }},
        {"plain file", [](const QString& p, const QString&) { QFile f(p); f.open(QIODevice::WriteOnly); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QString elsewhere = dir.createDir("elsewhere");
        const QString planted = dir.filePath("KorvandelTmp");
        c.plant(planted, elsewhere);
        const QString got = PrivateFolderIn(dir.path(), "KorvandelTmp");
        EXPECT_NE(got, planted);
        // When the plain name is taken by something unsuitable, the folder is made beside it under
        // the same name with "-" and a further part.
        EXPECT_TRUE(got.startsWith(planted + "-")) << got.toStdString();
        ExpectPrivateFolder(got);
        // For the link to a folder this shows that nothing was created through the link in its
        // target.
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
    }
}

TEST(CommonTempFolder, AnotherUsersFolderIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    TestDir dir;
    const QString planted = dir.filePath("KorvandelTmp");
    ASSERT_EQ(::mkdir(QFile::encodeName(planted), 0700), 0);
    // The mode is already 0700, so the owner is the one thing that tells this folder from one that
    // may be reused.
    ASSERT_EQ(::chown(QFile::encodeName(planted), 65534, 65534), 0);
    const QString got = PrivateFolderIn(dir.path(), "KorvandelTmp");
    EXPECT_NE(got, planted);
    ExpectPrivateFolder(got);
}

TEST(CommonTempFolder, LivesInTheRuntimeFolderOnlyWhenThatIsPrivate)
{
    TestDir runtime;
    ::chmod(QFile::encodeName(runtime.path()), 0700);
    {
        EnvGuard env("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        EXPECT_EQ(GetAppTempFolder(), runtime.filePath("KorvandelTmp"));
    }
    ::chmod(QFile::encodeName(runtime.path()), 0755);
    {
        EnvGuard env("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // The folder made in the first half is still there and private itself, yet it is passed
        // over because its parent is now open to others at 0755.
        const QString got = GetAppTempFolder();
        EXPECT_FALSE(got.startsWith(runtime.path())) << got.toStdString();
        // Where the fallback lies is left open here; it only has to be outside the runtime folder
        // and private.
        ExpectPrivateFolder(got);
    }
}

// --- User folders, pickers, clipboard, completion, pixels ----------------------------------

TEST(CommonUserFolder, OverrideWhenItExistsElseTheDesktopFolder)
{
    SettingAccessGuard guard;
    TestDir home;
    home.createDir("dl");
    home.createDir("my-downloads");
    // The music entry names a folder that is not created, while the download entry names one that
    // is.
    home.createFileWithContent("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_MUSIC_DIR=\"$HOME/none\"\n");
    EnvGuard h("HOME", QFile::encodeName(home.path()));
    EnvGuard c("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    QString over;
    // The hook reads over at each call, so assigning to it below is enough to change the override.
    CommonSettingAccess.UserFolderPath = [&](int kind) { return kind == qufDownloads ? over : QString(); };

    EXPECT_EQ(GetUserFolder(qufDownloads), home.filePath("dl"));
    over = home.filePath("my-downloads");
    EXPECT_EQ(GetUserFolder(qufDownloads), over);
    over = home.filePath("gone");
    // An override that does not exist is ignored, and the folder from user-dirs.dirs is used
    // again.
    EXPECT_EQ(GetUserFolder(qufDownloads), home.filePath("dl"));
    EXPECT_EQ(GetUserFolder(qufMusic), QString()); // a missing folder gives nothing
    EXPECT_EQ(GetUserFolder(6), QString());
    EXPECT_EQ(GetUserFolder(-1), QString());
}

TEST(CommonFolders, TreePickerHookGetsPathAndCaption)
{
    QString gotPath, gotCaption;
    SetFolderTreePicker([&](const QString& p, const QString& c) {
        gotPath = p;
        gotCaption = c;
        return QStringLiteral("/chosen");
    });
    EXPECT_EQ(PickFolderFromTree("/start", "Go to"), "/chosen");
    // The hook writes to locals of this test, so it is removed before they go out of scope.
    SetFolderTreePicker(nullptr);
    EXPECT_EQ(gotPath, "/start");
    EXPECT_EQ(gotCaption, "Go to");
}

TEST(CommonClipboard, CopiesText)
{
    CopyTextToClipboard("name with <markup> & \"quotes\"");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "name with <markup> & \"quotes\"");
}

TEST(CommonAutoComplete, CompletesPathsInEditsAndCombos)
{
    TestDir dir;
    dir.createDir("alpha-folder");
    QComboBox combo;
    combo.setEditable(true);
    QWidget holder;
    auto* inner = new QLineEdit(&holder);
    EnableAutoComplete(&combo, true);
    // The holder is no edit itself; the line edit inside it is expected to get the completer.
    EnableAutoComplete(&holder, false);
    for (QLineEdit* edit : {combo.lineEdit(), inner}) {
        QCompleter* c = edit->completer();
        ASSERT_NE(c, nullptr);
        // No folder model (nor the thread it reads on) for an edit not yet used.
        EXPECT_EQ(qobject_cast<QFileSystemModel*>(c->model()), nullptr);
        // Setting the text from code is not typing. The key press is what creates the model, and
        // it completes "al" to "alp".
        edit->setText(dir.filePath("al"));
        QTest::keyClick(edit, Qt::Key_P);
        // The folder model is made as the edit is first typed in.
        ASSERT_NE(qobject_cast<QFileSystemModel*>(c->model()), nullptr);
        // QFileSystemModel reads folders on a thread of its own, so matches turn up only after
        // some events have run; the prefix is set anew on each try to search what has been loaded
        // by then.
        EXPECT_TRUE(WaitFor([&] {
            c->setCompletionPrefix(dir.filePath("alp"));
            return c->completionCount() > 0;
        }));
        EXPECT_EQ(c->currentCompletion(), dir.filePath("alpha-folder"));
    }
}

TEST(CommonPngBlock, CopiesPixelsWithAlphaClippedToBothImages)
{
    QImage src(4, 4, QImage::Format_ARGB32);
    src.fill(qRgba(10, 20, 30, 128));
    // The block is cut to what both images hold. Four by four pixels placed at 3,3 in a 5x5 target
    // keep columns and rows 3 and 4, so 2 * 2 = 4 pixels; a start at -2,-2 leaves source columns
    // and rows 0 and 1, again 4.
    struct Case {
        int x, y, w, h, tx, ty;
        int copied; // pixels of dst that change
    } cases[] = {
        {0, 0, 2, 2, 1, 1, 4},
        {2, 2, 10, 10, 0, 0, 4},   // runs past the source
        {0, 0, 4, 4, 3, 3, 4},     // runs past the target (5x5)
        {-2, -2, 4, 4, 0, 0, 4},   // starts before the source
        {0, 0, 4, 4, -10, -10, 0}, // wholly outside the target
    };
    for (const Case& c : cases) {
        QImage dst(5, 5, QImage::Format_ARGB32);
        // A transparent target differs from the source colour everywhere, so each match counted
        // below is a copied pixel. ARGB32 holds colours not multiplied by alpha, so the value
        // compares exactly.
        dst.fill(Qt::transparent);
        CopyPngBlock(src, c.x, c.y, c.w, c.h, dst, c.tx, c.ty);
        int changed = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                if (dst.pixel(x, y) == qRgba(10, 20, 30, 128))
                    ++changed;
        EXPECT_EQ(changed, c.copied) << c.x << "," << c.y << " -> " << c.tx << "," << c.ty;
    }
}
