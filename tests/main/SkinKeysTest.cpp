// Every key of a skin reaches what the window draws with: for each shipped skin (and one that
// also names the optional toolbar button pictures), each key of its conf.ini is looked for in
// the window, the toolbar, the function bar, the panes and their lists. A key that nothing
// reads has no probe here, and the test says so.
#include "controls/KRButtonBar.h"
#include "controls/KRImageFile.h"
#include "shell/KRLabel.h"
#include "controls/KRPaintPanel.h"
#include "controls/KRPathLabel.h"
#include "controls/KRPngButton.h"
#include "controls/KRScrollBar.h"
#include "controls/KRTabSet.h"
#include "main/formMain.h"
#include "main/formMainParts.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "settings/ToolBar.h"
#include "shell/Common.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// The kind picks how the test works out the expected value: a colour or a number is read from the
// skin by key, while an image is loaded from the picture file that the key's value names. It must
// agree with what the probe's Actual returns, a uint, an int or a QImage, because the two are
// compared as QVariants.
enum ProbeKind { pkColor, pkInt, pkImage };

// What one key is drawn with, read back from the running window.
struct Probe {
    ProbeKind Kind;
    // Called once for each skin that has the key, after that skin was chosen. The window and the
    // pane come in as arguments because the table of probes outlives any one window, so a probe
    // must not hold on to either. An invalid QVariant equals no expected value and so fails the
    // check.
    std::function<QVariant(TfMain&, TKorvandelView&)> Actual;
    // For images: the part of the skin's picture the control keeps (a cell, a half).
    std::function<QImage(const QImage&)> Cut = {};
};

std::string describe(const QVariant& v)
{
    // The exact type is asked for, since an image has no text form and toString() would give an
    // empty message.
    if (v.metaType() == QMetaType::fromType<QImage>()) {
        const QImage i = v.value<QImage>();
        // Images made separately have different cache keys even when their pixels are equal, so
        // differing keys alone do not explain a failure; differing sizes do.
        return "image " + std::to_string(i.width()) + "x" + std::to_string(i.height()) + " key " + std::to_string(i.cacheKey());
    }
    // A uint here means a colour, because colorOf stores colours that way and plain numbers are
    // held as int. The red byte is the lowest, so pure red is printed as 0000ff.
    if (v.metaType() == QMetaType::fromType<uint>())
        return "colour " + QString::number(v.toUInt(), 16).rightJustified(6, u'0').toStdString();
    return v.toString().toStdString();
}

// Both sides of a comparison go through this cast, so they hold the same type, and describe can
// tell a colour from a number by it.
QVariant colorOf(TColor c) { return QVariant::fromValue(uint(c)); }
// QImage's equality also compares the pixel format, so both sides are brought to one format first;
// otherwise the same picture kept in another format would count as different.
QVariant imageOf(const QImage& img) { return img.convertToFormat(QImage::Format_ARGB32); }
// Packs the channels with red lowest, the order of the skin's colours: red 12, green 34, blue 56
// (hex) becomes 563412. Alpha is dropped.
TColor fromQColor(const QColor& c) { return TColor(c.red() | (c.green() << 8) | (c.blue() << 16)); }

// Separators are passed over because they carry no button pictures or caption. The probes use the
// result unchecked, so the toolbar the test starts with must hold at least one real button.
TKRToolButton* firstButton(TfMain& w)
{
    for (int i = 0; i < w.FToolBar->ButtonCount(); ++i)
        if (w.FToolBar->GetButton(i)->Info->Type != tbtSeparator)
            return w.FToolBar->GetButton(i);
    return nullptr;
}

// Looks the button up by its object name, with n counted from 1. The test checks buttons 1 to 3
// for null before any probe uses them.
TKRPngButton* workFolderButton(TfMain& w, int n)
{
    return w.findChild<TKRPngButton*>(QStringLiteral("bWorkFolder%1").arg(n));
}

// A fixed colour of the skin object: the painters of frames, menus and bars read it live.
Probe field(TColor TKRFileSkin::* member)
{
    // GlobalSkin is followed when the probe runs, not when the table is built. A colour copied
    // here would stay that of the skin in use at the first call.
    return {pkColor, [member](TfMain&, TKorvandelView&) { return colorOf(GlobalSkin->*member); }};
}

// Maps a key, written in lower case because the test lowers it before the lookup, to its probe. A
// key added to any shipped conf.ini needs an entry here, or the test fails for it.
const std::map<QString, Probe>& probes()
{
    // Built once and shared by all the skins. Where a control keeps only part of a picture, Cut
    // must take the same part: bSyncPathToLeft is compared with the 16-pixel cell at x = 16, the
    // second, and bColCount with the one at x = 128, the ninth.
    static const std::map<QString, Probe> table = {
        // Fixed fields.
        {"lframelocal", field(&TKRFileSkin::LFrameLocal)},
        {"lframearc", field(&TKRFileSkin::LFrameArc)},
        {"lframeftp", field(&TKRFileSkin::LFrameFtp)},
        {"lframenet", field(&TKRFileSkin::LFrameNet)},
        {"lframeinactive", field(&TKRFileSkin::LFrameInactive)},
        {"lframetree", field(&TKRFileSkin::LFrameTree)},
        {"lframewidth", {pkInt, [](TfMain&, TKorvandelView& v) { return QVariant(v.FClientPanel->layout()->contentsMargins().left()); }}},
        {"mmainback", {pkColor, [](TfMain& w, TKorvandelView&) { return colorOf(w.tbMainMenu->Color); }}},
        {"mmaintext", {pkColor, [](TfMain& w, TKorvandelView&) { return colorOf(w.tbMainMenu->MainText); }}},
        {"mmainover", {pkColor, [](TfMain& w, TKorvandelView&) { return colorOf(w.tbMainMenu->MainOver); }}},
        {"mmainoverback", {pkColor, [](TfMain& w, TKorvandelView&) { return colorOf(w.tbMainMenu->MainOverBack); }}},
        {"mtext", {pkColor, [](TfMain& w, TKorvandelView&) { return colorOf(w.tbMainMenu->SearchText); }}},
        {"mback", field(&TKRFileSkin::MBack)},
        {"mborder", field(&TKRFileSkin::MBorder)},
        {"mdisabled", field(&TKRFileSkin::MDisabled)},
        {"mhighlight", field(&TKRFileSkin::MHighlight)},
        {"mover", field(&TKRFileSkin::MOver)},
        {"mrback", field(&TKRFileSkin::MRBack)},
        {"mrtext", field(&TKRFileSkin::MRText)},
        {"mrover", field(&TKRFileSkin::MROver)},
        {"mdivider", field(&TKRFileSkin::MDivider)},
        {"lfoldersubtext1", field(&TKRFileSkin::LFolderSubText1)},
        {"ldisksubtext1", field(&TKRFileSkin::LDiskSubText1)},
        {"lfilesubtext1", field(&TKRFileSkin::LFileSubText1)},
        {"ldrivesback", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FDriveBar->Color()); }}},
        {"ldrivestext", field(&TKRFileSkin::LDrivesText)},
        {"ldriveshot", field(&TKRFileSkin::LDrivesHot)},
        {"ldrivesframe", field(&TKRFileSkin::LDrivesFrame)},
        {"lfolderdivider", field(&TKRFileSkin::LFolderDivider)},
        // The main window's own keys.
        {"vbback", {pkColor, [](TfMain& w, TKorvandelView&) { return colorOf(w.VertSplitter->Color); }}},
        {"vbthumb", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(w.iVertThumb->Image); }}},
        {"vbbtnimgs", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(w.bSyncPathToLeft->ImageNormal()); },
                       [](const QImage& i) { return i.copy(16, 0, 16, 16); }}},
        {"vbbtnoverimgs", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(w.bColCount->ImageOver()); },
                           [](const QImage& i) { return i.copy(128, 0, 16, 16); }}},
        // Work folder 1 is set, the others are not.
        {"vbwfimgunset", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(workFolderButton(w, 2)->ImageNormal()); },
                          [](const QImage& i) { return i.copy(16, 0, 16, 16); }}},
        {"vbwfimgset", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(workFolderButton(w, 1)->ImageNormal()); },
                        [](const QImage& i) { return i.copy(0, 0, 16, 16); }}},
        {"vbwfimgover", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(workFolderButton(w, 3)->ImageOver()); },
                         [](const QImage& i) { return i.copy(32, 0, 16, 16); }}},
        {"tbheight", {pkInt, [](TfMain& w, TKorvandelView&) { return QVariant(w.pToolbar->height()); }}},
        {"tbtopoffset", {pkInt, [](TfMain& w, TKorvandelView&) { return QVariant(firstButton(w)->y()); }}},
        {"tbtext", {pkColor, [](TfMain& w, TKorvandelView&) {
                        // The captions of the buttons and the quick-search text alike.
                        const TColor label = fromQColor(w.lQuickSearch->palette().color(QPalette::WindowText));
                        // When the caption and the label disagree, the invalid QVariant makes the
                        // check fail whichever of the two is wrong; the failure message then shows
                        // an empty value.
                        return firstButton(w)->FontColor() == label ? colorOf(label) : QVariant();
                    }}},
        {"tbbackimg", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(w.pToolbar->grab().toImage().copy(0, 0, 1, 1)); },
                       [](const QImage& i) { return i.copy(0, 0, 1, 1); }}},
        {"tbbtnimgs", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(firstButton(w)->BackImage); }}},
        {"tbbtnoverimgs", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(firstButton(w)->OverBackImage); }}},
        {"tbbtnwidth", {pkInt, [](TfMain& w, TKorvandelView&) { return QVariant(firstButton(w)->width()); }}},
        {"tbbtnheight", {pkInt, [](TfMain& w, TKorvandelView&) { return QVariant(firstButton(w)->height()); }}},
        {"bbbackimg", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(w.bbFunctions->BackImage()); }}},
        {"bbdividerimg", {pkImage, [](TfMain& w, TKorvandelView&) { return imageOf(w.bbFunctions->DividerImage()); }}},
        {"bbtext", {pkColor, [](TfMain& w, TKorvandelView&) { return colorOf(w.bbFunctions->FontColor()); }}},
        {"bbkeytext", {pkColor, [](TfMain& w, TKorvandelView&) { return colorOf(w.bbFunctions->HeadColor()); }}},
        {"bbover", {pkColor, [](TfMain& w, TKorvandelView&) { return colorOf(w.bbFunctions->HotColor()); }}},
        // The panes.
        {"lback", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FClientPanel->Color()); }}},
        {"scrollbg", {pkImage, [](TfMain&, TKorvandelView& v) { return imageOf(v.FListView->VScrollBar()->ImageBackground()); }}},
        {"scrollbtn", {pkImage, [](TfMain&, TKorvandelView& v) { return imageOf(v.FListView->VScrollBar()->ImageButton()); }}},
        {"scrollthumb", {pkImage, [](TfMain&, TKorvandelView& v) { return imageOf(v.FListView->VScrollBar()->ImageThumb()); }}},
        {"tabback", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FTabSet->Color()); }}},
        {"tabtext", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FTabSet->FontColor()); }}},
        {"tabhot", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FTabSet->HotColor()); }}},
        {"tabactive", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FTabSet->ActiveColor()); }}},
        {"tabimgs", {pkImage, [](TfMain&, TKorvandelView& v) { return imageOf(v.FTabSet->TabImage()); }}},
        {"tabbtnimgs", {pkImage, [](TfMain&, TKorvandelView& v) { return imageOf(v.FTabSet->MenuButton()->ImageNormal()); },
                        [](const QImage& i) { return i.copy(0, 0, i.width() / 4, i.height() / 2); }}},
        {"laback", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FPathLabel->Color()); }}},
        {"latext", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FPathLabel->FontColor()); }}},
        {"laover", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FPathLabel->HighlightColor()); }}},
        {"lacurr", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FPathLabel->LastFolderColor()); }}},
        {"ladivider", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FPathLabel->DividerColor()); }}},
        {"lafocus", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FPathLabel->FocusBackColor()); }}},
        {"labtnimgs", {pkImage, [](TfMain&, TKorvandelView& v) { return imageOf(v.FHistoryButton->Image()); },
                       [](const QImage& i) { return i.copy(0, 0, i.width() / 2, i.height()); }}},
        {"lfolderback", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FFolderInfoBar->Color()); }}},
        {"lfoldertext", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FLocationLabel->FontColor()); }}},
        {"lselinfotext", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FSelectionLabel->FontColor()); }}},
        {"lfileback", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FFileInfoBar->Color()); }}},
        {"lfiletext", {pkColor, [](TfMain&, TKorvandelView& v) { return colorOf(v.FFileInfoLabel->FontColor()); }}},
        {"ftplogback", {pkColor, [](TfMain&, TKorvandelView& v) {
                            // Both log probes show the log themselves, so neither depends on the
                            // order of the keys in conf.ini. It is not hidden again afterwards.
                            v.ShowFtpLog(true);
                            // The log's colours are read from its palette, Base being the
                            // background and Text the letters, and then turned into the skin's
                            // byte order.
                            return colorOf(fromQColor(v.FFtpLog->palette().color(QPalette::Base)));
                        }}},
        {"ftplogtext", {pkColor, [](TfMain&, TKorvandelView& v) {
                            v.ShowFtpLog(true);
                            return colorOf(fromQColor(v.FFtpLog->palette().color(QPalette::Text)));
                        }}},
    };
    return table;
}

// Sets up a program folder that links to the shipped data, except for the skin folder, which is a
// real one. That way a skin can be added for the test without touching the shipped data.
struct SkinEnv : TWindowTestEnv {
    QStringList shipped;
    SkinEnv()
    {
        const QDir data(QStringLiteral(KORV_DATA_DIR));
        t.createDir("prog/skin");
        for (const QString& entry : data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry != u"skin")
                QFile::link(data.filePath(entry), t.filePath("prog/" + entry));
        const QDir skins(data.filePath("skin"));
        // Read from the shipped folder rather than written out, so a new skin is tested without a
        // change here. The added zfull is not in this list; the test appends it.
        shipped = skins.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : std::as_const(shipped))
            QFile::link(skins.filePath(name), t.filePath("prog/skin/" + name));
        // A skin with the toolbar button pictures too, which no shipped skin names.
        const QString full = t.createDir("prog/skin/zfull");
        const QDir black(skins.filePath("black"));
        // The pictures are links to those of the black skin, but conf.ini is left out: it gets
        // extra lines below, and a link would lead back to the shipped file.
        for (const QString& f : black.entryList(QDir::Files))
            if (f != u"conf.ini")
                QFile::link(black.filePath(f), full + "/" + f);
        QFile in(black.filePath("conf.ini"));
        // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        // The line break in front keeps the first added key off the last line of black's conf.ini,
        // should that line have no end of its own.
        t.createFileWithContent("prog/skin/zfull/conf.ini",
                                in.readAll() + "\ntbbtnimgs=tb_noimage.png\ntbbtnoverimgs=vbbtn.png\n");
    }
};

// Compares only the end of the item's text and takes the first match, so no skin's name may be the
// tail of one listed before it. Returns null when there is none, which the test asserts against.
QAction* skinItem(TfMain& w, const QString& name)
{
    for (QAction* a : w.miSkin->actions())
        if (a->text().endsWith(name))
            return a;
    return nullptr;
}

} // namespace

TEST(SkinKeys, EveryKeyOfEachSkinReachesWhatTheWindowDrawsWith)
{
    SkinEnv env;
    ASSERT_GE(env.shipped.size(), 2);
    {
        // The drive bar is made only when it is shown.
        TKorvandelSetting s(env.t.filePath("user"));
        // Saved to the user folder before the window is made, so that it starts with the drive
        // bar. The ldrivesback probe reads FDriveBar without a null check.
        s.ShowDriveBtns = true;
        ASSERT_TRUE(s.SaveSettings(sfIni).isEmpty());
    }
    TfMain w(env.args(), env.t.filePath("prog"));
    w.resize(900, 600);
    w.show();
    waitListed(w);
    // The pane probes look at this pane only.
    TKorvandelView* pane = w.GetView(0);
    ASSERT_TRUE(pane);
    // The index counts from 0 and the button names from 1, so this sets the folder of
    // bWorkFolder1. Buttons 2 and 3 stay unset, and the vbwfimg probes rely on that.
    GlobalSetting->SetWorkFolder(0, env.t.filePath("left"));
    for (int n = 1; n <= 3; ++n)
        ASSERT_NE(workFolderButton(w, n), nullptr);

    QStringList skins = env.shipped;
    skins << "zfull";
    // Each skin chosen from the menu after another, so that nothing passes by keeping the
    // first skin's value.
    for (const QString& name : std::as_const(skins)) {
        SCOPED_TRACE(name.toStdString());
        QAction* item = skinItem(w, name);
        ASSERT_NE(item, nullptr);
        item->trigger();
        // Lets posted events, such as layout requests, run before the probes read heights, widths
        // and margins.
        QCoreApplication::processEvents();
        const QString conf = env.t.filePath("prog/skin/" + name + "/conf.ini");
        // The expected values come from a second skin object read straight from the file, not from
        // GlobalSkin, which would only compare the window with itself.
        TKRFileSkin skin;
        ASSERT_TRUE(skin.LoadFromFile(conf));
        int checked = 0;
        for (int i = 1; i < skin.Values.size(); ++i) {
            const QString line = skin.Values[i];
            const int eq = line.indexOf(u'=');
            // Skips entries without an equals sign, where indexOf gives -1, and those with nothing
            // before it, where it gives 0.
            if (eq <= 0)
                continue;
            const QString key = line.left(eq).toLower();
            // Unlike the key, the value keeps its case, since it may be a file name.
            const QString value = line.mid(eq + 1);
            const auto it = probes().find(key);
            if (it == probes().end()) {
                ADD_FAILURE() << "the key " << key.toStdString() << " is read nowhere";
                // The failure is recorded but the loop goes on, so one run names all the unread
                // keys. They do not count as checked.
                continue;
            }
            const Probe& p = it->second;
            QVariant expected;
            switch (p.Kind) {
            case pkColor: expected = colorOf(skin.GetColor(key, 0x12345678)); break;
            case pkInt: expected = QVariant(skin.GetInteger(key, -1)); break;
            case pkImage: {
                const QImage file = LoadImageFile(skin.SkinDir + "/" + value);
                // Two null images compare equal, so a picture that did not load could otherwise
                // pass unnoticed. This ends the whole test, not just the current key.
                ASSERT_FALSE(file.isNull()) << value.toStdString();
                expected = imageOf(p.Cut ? p.Cut(file) : file);
                break;
            }
            }
            const QVariant actual = p.Actual(w, *pane);
            EXPECT_TRUE(actual == expected) << key.toStdString() << ": drawn with " << describe(actual) << ", the skin says "
                                            << describe(expected);
            ++checked;
        }
        // Guards against a conf.ini that yields few or no entries, where the loop would pass
        // having compared next to nothing. Failed comparisons count too; at least 41 keys must
        // have been compared.
        EXPECT_GT(checked, 40);
    }
}
