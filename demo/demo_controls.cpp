// Shows every one of the program's own controls in one window, skinned with the default skin,
// with some of them put into their hot, pressed or disabled states so that each look can be
// checked.  --screenshot FILE saves a picture of the window once it is on screen and quits.
#include "controls/KRAALabel.h"
#include "controls/KRButtonBar.h"
#include "controls/KRImageButton.h"
#include "shell/KRLabel.h"
#include "controls/KRPaintPanel.h"
#include "controls/KRPathLabel.h"
#include "controls/KRPngButton.h"
#include "controls/KRScrollBar.h"
#include "controls/KRTabSet.h"
#include "controls/KRToolTipWnd.h"
#include "settings/Skin.h"
#include "settings/ToolBar.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

// Passes def on to ImagePath and gives a null image when no path comes back. QImage also turns out
// null for a file it cannot read, so callers test isNull rather than the path.
QImage Load(const TKRFileSkin& skin, const char* key, const char* def = "")
{
    const QString path = skin.ImagePath(QString::fromLatin1(key), QString::fromLatin1(def));
    return path.isEmpty() ? QImage() : QImage(path);
}

// Puts w into its hot state without moving the real pointer. sendEvent runs the handlers before it
// returns, so a Press that follows finds the widget already entered. pt is in w's own coordinates
// and is also given as the scene position; the global position alone is mapped.
void Hover(QWidget* w, QPoint pt, Qt::MouseButtons held = Qt::NoButton)
{
    QEnterEvent enter(pt, pt, w->mapToGlobal(QPointF(pt)));
    QCoreApplication::sendEvent(w, &enter);
    // A move has no button of its own, so held goes into the set of buttons that are down.
    QMouseEvent move(QEvent::MouseMove, pt, w->mapToGlobal(QPointF(pt)), Qt::NoButton, held, {});
    QCoreApplication::sendEvent(w, &move);
}

// Sends a left press with no release after it, which leaves w in its pressed state for as long as
// the window is up.
void Press(QWidget* w, QPoint pt)
{
    QMouseEvent press(QEvent::MouseButtonPress, pt, w->mapToGlobal(QPointF(pt)), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w, &press);
}

// Places a small grey heading at x, y of parent, above a group of samples.
TKRLabel* Caption(QWidget* parent, const QString& text, int x, int y)
{
    auto* l = new TKRLabel(parent);
    l->SetFontColor(RGB(0x80, 0x80, 0x80));
    l->SetCaption(text);
    l->move(x, y);
    return l;
}

} // namespace

// Builds the whole window with fixed positions, then lets two timers do the rest once the event
// loop runs: at 100 ms the states that depend on positions the controls work out, at 700 ms the
// picture.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString screenshot;
    // The bound keeps argv[i + 1] inside the arguments, so a --screenshot with no file name after
    // it is ignored and the window simply stays open. If the option is given twice, the last file
    // name wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1StringView("--screenshot"))
            screenshot = QString::fromLocal8Bit(argv[i + 1]);

    // The skin and the default toolbar are looked up beside the executable, so the folder the demo
    // is started from does not matter. The path can be asked for once the QApplication exists.
    const QString programDir = QCoreApplication::applicationDirPath();
    TKRFileSkin skin;
    // Set before loading, so that messages raised during the load are already logged.
    skin.OnMessage = [](const QString& t) { qWarning("%s", qPrintable(t)); };
    skin.LoadFromFile(programDir + QStringLiteral("/skin/black/conf.ini"));
    auto color = [&](const char* key, TColor def) { return skin.GetColor(QString::fromLatin1(key), def); };

    // The window lives on the stack and the controls made with new below are given it, or a panel
    // inside it, as parent. The toolbar, the menu and the tooltip are locals declared later, so
    // they are destroyed before it.
    TKRPaintPanel window;
    window.setWindowTitle(QStringLiteral("Korvandel controls"));
    window.resize(900, 600);
    window.SetCustomDraw(true);
    window.SetColor(color("lback", RGB(0x14, 0x14, 0x14)));
    QFont font = window.font();
    // A size in pixels keeps the text within the fixed heights below, whatever the screen's
    // resolution.
    font.setPixelSize(12);
    window.setFont(font);

    // Toolbar strip: a custom-drawn paint panel with the buttons of the default definition.
    auto* toolbarPanel = new TKRPaintPanel(&window);
    toolbarPanel->setGeometry(0, 0, 900, skin.GetInteger(QStringLiteral("tbheight"), 51));
    toolbarPanel->SetCustomDraw(true);
    const QImage tbBack = Load(skin, "tbbackimg");
    // Repeats the background along the strip in steps of 8 pixels, 113 times for a width of 900. A
    // wider picture is overdrawn by the next copy and a narrower one would leave gaps. The image
    // is captured by value because the panel paints long after this point.
    toolbarPanel->OnPaint = [tbBack](TKRPaintPanel*, QPainter* p, const QRect& r) {
        if (!tbBack.isNull())
            for (int x = 0; x < r.width(); x += 8)
                p->drawImage(x, 0, tbBack);
    };
    TKRToolBar toolbar(toolbarPanel);
    toolbar.OnMessage = [](const QString& t) { qWarning("%s", qPrintable(t)); };
    toolbar.LoadFromFile(programDir + QStringLiteral("/default/toolbar.xml"));
    toolbar.TopMargin = skin.GetInteger(QStringLiteral("tbtopoffset"), 4);
    const int bw = skin.GetInteger(QStringLiteral("tbbtnwidth"), 32), bh = skin.GetInteger(QStringLiteral("tbbtnheight"), 32);
    // Buttons are placed in two passes. This one moves right back by the width of each
    // right-aligned button plus a gap of 4; three buttons of 32 and a separator of 15 take 3 * 36
    // + 19 = 127 pixels. The second pass can then place that group from left to right in the order
    // of the definition.
    int left = toolbar.LeftMargin, right = 900 - toolbar.RightMargin;
    for (TKRToolButton* b : toolbar.Buttons)
        if (b->RightAligned)
            right -= (b->Info->Type == tbtSeparator ? 15 : bw) + 4;
    // Declared outside the loop because the button is given its address and needs it while the
    // window is up.
    QMenu goMenu;
    for (TKRToolButton* b : toolbar.Buttons) {
        b->SetAutoSize(false);
        b->SetStretch(true);
        // Has to be the same width as in the first pass, or the right-aligned group would no
        // longer end at the right margin.
        const int w = b->Info->Type == tbtSeparator ? 15 : bw;
        if (b->RightAligned) {
            b->setGeometry(right, toolbar.TopMargin, w, bh);
            right += w + 4;
        } else {
            b->setGeometry(left, toolbar.TopMargin, w, bh);
            left += w + 4;
        }
        // Works on a copy, so the button's Info keeps the placeholder while the path used here
        // points into the folder of the loaded skin.
        QString icon = b->Info->Icon;
        icon.replace(QStringLiteral("$(SKINDIR)"), skin.SkinDir);
        if (!icon.isEmpty())
            b->SetImage(QImage(icon));
        b->setToolTip(b->Info->Name);
        // Lists the container's sub-items by name. Nothing is connected to the actions, so
        // choosing one has no effect in this demo.
        if (b->Info->Type == tbtContainer) {
            for (int i = 0; i < b->Info->SubItemCount(); ++i) {
                const TKRToolButtonInfo* s = b->Info->GetSubItem(i);
                if (s->Type == tbtSeparator)
                    goMenu.addSeparator();
                else
                    goMenu.addAction(s->Name);
            }
            b->SetDropDownMenu(&goMenu);
        }
    }

    // Tab set with the skin's tab picture and button grid.
    auto* tabs = new TKRTabSet(&window);
    tabs->setGeometry(8, 60, 440, 24);
    tabs->setFont(font);
    tabs->SetColor(color("tabback", 0));
    tabs->SetFontColor(color("tabtext", RGB(0x66, 0x66, 0x66)));
    tabs->SetHotColor(color("tabhot", RGB(0xCC, 0xCC, 0xCC)));
    tabs->SetActiveColor(color("tabactive", RGB(0xFF, 0xFF, 0xFF)));
    tabs->SetTabImage(Load(skin, "tabimgs"));
    const QImage grid = Load(skin, "tabbtnimgs");
    if (!grid.isNull()) {
        // The grid has four columns, one for each button in the order of the array below, and two
        // rows, normal above hot. In a picture of 64 x 32 a cell is 16 x 16 and the hot look of
        // the close button starts at 48, 16. Reordering the array would give the buttons each
        // other's pictures.
        const int cw = grid.width() / 4, ch = grid.height() / 2;
        TKRPngButton* buttons[] = {tabs->MenuButton(), tabs->LeftScrollButton(), tabs->RightScrollButton(), tabs->CloseButton()};
        for (int i = 0; i < 4; ++i) {
            buttons[i]->SetNormalImage(grid.copy(i * cw, 0, cw, ch));
            buttons[i]->SetOverImage(grid.copy(i * cw, ch, cw, ch));
        }
    }
    // Each entry is the caption, a tab character and the folder's path.
    tabs->SetTabs({QStringLiteral("home\t/home/user"), QStringLiteral("Downloads\t/home/user/Downloads"),
                   QStringLiteral("src\t/home/user/src"), QStringLiteral("etc\t/etc"), QStringLiteral("music\t/srv/music"),
                   QStringLiteral("photos\t/srv/photos"), QStringLiteral("logs\t/var/log")});
    tabs->SetTabIndex(1);

    // Path label in its hot state, with the header text.
    auto* pathBar = new TKRPaintPanel(&window);
    pathBar->setGeometry(8, 90, 440, 19);
    pathBar->SetCustomDraw(true);
    pathBar->SetColor(color("laback", RGB(0x14, 0x14, 0x14)));
    auto* path = new TKRPathLabel(pathBar);
    path->SetAutoSize(false);
    // The label stops at 400 so that the two buttons below, 20 pixels apart, fit into the rest of
    // the 440 pixels.
    path->setGeometry(0, 0, 400, 19);
    path->setFont(font);
    path->SetLayout(tlCenter);
    path->SetColor(color("laback", RGB(0x14, 0x14, 0x14)));
    path->SetFontColor(color("latext", RGB(0x64, 0x64, 0x64)));
    path->SetHighlightColor(color("laover", RGB(0x96, 0x96, 0x96)));
    path->SetLastFolderColor(color("lacurr", RGB(0xB4, 0x96, 0x96)));
    path->SetDividerColor(color("ladivider", RGB(0x14, 0x14, 0x14)));
    path->SetFocusBackColor(color("lafocus", RGB(0x32, 0x32, 0x32)));
    path->SetPath(QStringLiteral("/home/user/src/korvandel/controls"), qpkLocal);
    const QImage addr = Load(skin, "labtnimgs");
    // The left half of the picture belongs to the first button and the right half to the second,
    // each half holding two states one above the other. With a picture of 40 x 38 each button gets
    // two images of 20 x 19. Without the picture neither button is made.
    for (int i = 0; i < 2 && !addr.isNull(); ++i) {
        auto* b = new TKRImageButton(pathBar);
        b->SetImagesLayout(qilVertical);
        b->SetNumImages(2);
        b->SetImage(addr.copy(i == 0 ? 0 : addr.width() / 2, 0, addr.width() / 2, addr.height()));
        b->move(400 + i * 20, 0);
        if (i == 1)
            Hover(b, QPoint(5, 5));
    }

    // A pane-like area: labels, scroll bars.
    auto* info = new TKRPaintPanel(&window);
    info->setGeometry(8, 115, 440, 20);
    info->SetCustomDraw(true);
    info->SetColor(color("lfolderback", 0));
    auto* folderInfo = new TKRLabel(info);
    folderInfo->setFont(font);
    folderInfo->SetFontColor(color("lfoldertext", RGB(0xC0, 0xC0, 0xC0)));
    folderInfo->SetCaption(QStringLiteral("<cE8E8E8><b>12</b></c> Folder, <cE8E8E8><b>48</b></c> File (<b>3.2 MB</b>)"));
    folderInfo->move(6, 3);
    auto* free = new TKRLabel(info);
    free->setFont(font);
    // Right alignment needs a fixed box: this one runs from 300 to 430, so the text ends 10 pixels
    // before the panel's edge however long it is.
    free->SetAlignment(taRightJustify);
    free->SetFontColor(color("lfoldertext", RGB(0xC0, 0xC0, 0xC0)));
    free->setGeometry(300, 3, 130, 14);
    free->SetCaption(QStringLiteral("<cE8E8E8><b>81.4 GB</b></c> Free"));

    auto* list = new TKRPaintPanel(&window);
    list->setGeometry(8, 138, 440, 250);
    list->SetCustomDraw(true);
    list->SetColor(color("lback", RGB(0x14, 0x14, 0x14)));
    auto* vbar = new TKRScrollBar(list);
    auto* hbar = new TKRScrollBar(list);
    hbar->SetKind(sbHorizontal);
    const QImage sbg = Load(skin, "scrollbg"), sbtn = Load(skin, "scrollbtn"), sth = Load(skin, "scrollthumb");
    for (TKRScrollBar* b : {vbar, hbar}) {
        b->SetImageBackground(sbg);
        b->SetImageButton(sbtn);
        b->SetImageThumb(sth);
        b->SetButtonSize(sbtn.isNull() ? 16 : sbtn.height());
    }
    // The bars are as thick as the skin's background picture is wide, or 16 without one. Each bar
    // ends that much short of the list's edge, which keeps the corner free: at 16 the vertical bar
    // is 234 high and the horizontal one 424 wide.
    const int thick = sbg.isNull() ? 16 : sbg.width();
    vbar->setGeometry(440 - thick, 0, thick, 250 - thick);
    hbar->setGeometry(0, 250 - thick, 440 - thick, thick);
    vbar->SetParams(30, 0, 100);
    vbar->SetPageSize(25);
    hbar->SetParams(70, 0, 100);
    hbar->SetPageSize(10);
    // Five pixels above the bar's lower end, which lies in its last button. With a thickness of 16
    // the point is 8, 229 in a bar 234 high.
    Hover(vbar, QPoint(thick / 2, 250 - thick - 5));
    Press(vbar, QPoint(thick / 2, 250 - thick - 5)); // the second button pressed
    // Gets no images, so the look drawn from plain colours can be compared with the skinned bars.
    auto* plainBar = new TKRScrollBar(list);
    plainBar->setGeometry(380, 10, 16, 200);
    plainBar->ThumbColor = RGB(0x60, 0x60, 0x60);
    plainBar->SetColor(RGB(0x22, 0x22, 0x22));
    plainBar->SetPageSize(40);
    plainBar->SetPosition(20);
    auto* rows = new TKRLabel(list);
    rows->setFont(font);
    rows->SetFontColor(RGB(0xC0, 0xC0, 0xC0));
    rows->SetLineSpace(4);
    // Mixes colour, bold, italic and underline tags over several lines; the escaped brackets at
    // the end must appear as text and not be taken for a tag.
    rows->SetCaption(QStringLiteral("<b>..</b>\n<c6FA8E0>controls</c>\n<c6FA8E0>settings</c>\nKRScrollBar.cpp  "
                                    "<i>12 KB</i>\nKRTabSet.cpp  <i>9 KB</i>\n<u>underlined</u> &lt;not a tag&gt;"));
    rows->move(10, 8);
    auto* shadow = new TKRLabel(list);
    QFont big = font;
    big.setPixelSize(18);
    shadow->setFont(big);
    shadow->SetFontColor(RGB(0xF0, 0xF0, 0xF0));
    shadow->SetDropShadowColor(RGB(0x3A, 0x6E, 0xA5));
    shadow->SetDropShadowOffsetX(2);
    shadow->SetDropShadowOffsetY(2);
    shadow->SetDropShadow(true);
    shadow->SetCaption(QStringLiteral("Drop <b>shadow</b> label"));
    shadow->move(150, 150);
    auto* disabled = new TKRLabel(list);
    disabled->setFont(font);
    // The caption keeps a colour tag although the label is disabled, so the picture shows how the
    // two combine.
    disabled->SetCaption(QStringLiteral("<cff0000>Disabled</c> label"));
    disabled->move(150, 185);
    disabled->setEnabled(false);
    auto* aa = new TKRAALabel(list);
    aa->setFont(big);
    aa->SetFontColor(RGB(0xE0, 0xC8, 0xA0));
    aa->SetInnerShadow(true);
    aa->SetInnerShadowColor(RGB(0x40, 0x30, 0x20));
    aa->SetCaption(QStringLiteral("Antialiased label"));
    aa->move(150, 205);

    // Right column: buttons in each state.
    auto* side = new TKRPaintPanel(&window);
    side->setGeometry(460, 60, 430, 328);
    side->SetColor(RGB(0x1E, 0x1E, 0x1E));
    side->SetBevelOuter(bvLowered);
    Caption(side, QStringLiteral("Image buttons: normal, hot, pressed, disabled, checked, caption"), 10, 6);
    const QImage vbn = Load(skin, "vbbtnimgs"), vbo = Load(skin, "vbbtnoverimgs");
    // One button for each state, chosen by i; all five get the same strip of pictures.
    for (int i = 0; i < 5; ++i) {
        auto* b = new TKRImageButton(side);
        // Four frames of 16 x 16 side by side, in the order normal, over, disabled, pressed, which
        // differs from the order of the buttons on screen. A new QImage has undefined pixels, so
        // it is cleared first. If the skin lacks the pictures, nothing is drawn into it but the
        // blue square of the pressed frame.
        QImage strip(64, 16, QImage::Format_ARGB32);
        strip.fill(Qt::transparent);
        QPainter p(&strip);
        p.drawImage(0, 0, vbn.copy(32, 0, 16, 16));  // normal
        p.drawImage(16, 0, vbo.copy(32, 0, 16, 16)); // over
        p.setOpacity(0.35);
        p.drawImage(32, 0, vbn.copy(32, 0, 16, 16)); // disabled
        // Back to full opacity, or the pressed frame would be as faint as the disabled one.
        p.setOpacity(1);
        p.fillRect(48, 0, 16, 16, QColor(0x3A, 0x6E, 0xA5));
        p.drawImage(48, 0, vbo.copy(32, 0, 16, 16)); // pressed
        // Ends the painting before the strip is handed to the button, so that no painter is still
        // active on the image.
        p.end();
        b->SetNumImages(4);
        b->SetImage(strip);
        b->move(14 + i * 30, 28);
        if (i == 1)
            Hover(b, QPoint(5, 5));
        if (i == 2) {
            // Entered first and then pressed, the order in which a real pointer would do it.
            Hover(b, QPoint(5, 5));
            Press(b, QPoint(5, 5));
        }
        if (i == 3)
            b->setEnabled(false);
        if (i == 4) {
            b->SetCheckButton(true);
            b->SetDown(true);
        }
    }
    auto* drive = new TKRImageButton(side);
    QImage driveIcon = Load(skin, "vbwfimgset").copy(0, 0, 16, 16);
    drive->SetImage(driveIcon);
    drive->setFont(font);
    drive->SetFontColor(color("ldrivestext", RGB(0xCC, 0xCC, 0xCC)));
    drive->SetTextHotColor(color("ldriveshot", RGB(0xFF, 0xFF, 0xFF)));
    drive->SetCaption(QStringLiteral("home"));
    drive->SetTextLayout(qtlRight);
    drive->SetShowText(true);
    drive->move(170, 28);

    Caption(side, QStringLiteral("PNG buttons: normal, tinted hot, pressed, half-alpha disabled"), 10, 64);
    for (int i = 0; i < 4; ++i) {
        auto* b = new TKRPngButton(side);
        // Uses two neighbouring 16-pixel icons in turn, at x 64 and 80. No over image is set,
        // unlike for the tab set's buttons, so the hot look has to come from the highlight colour
        // and its intensity.
        b->SetNormalImage(vbn.copy(16 * (4 + i % 2), 0, 16, 16));
        b->SetHighlightColor(RGB(0x4A, 0x8F, 0xD8));
        b->SetHighlightIntense(160);
        b->move(14 + i * 30, 86);
        if (i == 1)
            Hover(b, QPoint(5, 5));
        if (i == 2) {
            Hover(b, QPoint(5, 5));
            Press(b, QPoint(5, 5));
        }
        if (i == 3)
            b->setEnabled(false);
    }
    auto* wf = new TKRPngButton(side);
    wf->SetNormalImage(Load(skin, "vbwfimgset"));
    wf->move(150, 86);

    Caption(side, QStringLiteral("Paint panels: raised bevel with caption, lowered, custom drawn"), 10, 120);
    auto* raised = new TKRPaintPanel(side);
    raised->setGeometry(14, 140, 120, 40);
    raised->SetCaption(QStringLiteral("Raised panel"));
    auto* lowered = new TKRPaintPanel(side);
    lowered->setGeometry(144, 140, 120, 40);
    lowered->SetBevelOuter(bvLowered);
    lowered->SetBevelWidth(2);
    lowered->SetCaption(QStringLiteral("Lowered"));
    auto* custom = new TKRPaintPanel(side);
    custom->setGeometry(274, 140, 140, 40);
    custom->SetCustomDraw(true);
    custom->SetColor(RGB(0x14, 0x14, 0x14));
    // The gradient spans the whole rectangle but is filled 3 pixels in from each side, 134 x 34 of
    // 140 x 40, so the panel's own colour stays visible as a frame.
    custom->OnPaint = [](TKRPaintPanel*, QPainter* p, const QRect& r) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(0x3A, 0x6E, 0xA5));
        g.setColorAt(1, QColor(0x14, 0x14, 0x14));
        p->fillRect(r.adjusted(3, 3, -3, -3), g);
        p->setPen(Qt::white);
        p->drawText(r, Qt::AlignCenter, QStringLiteral("OnPaint"));
    };

    Caption(side, QStringLiteral("Tab set without images, narrow enough to scroll"), 10, 192);
    auto* plainTabs = new TKRTabSet(side);
    plainTabs->setGeometry(10, 212, 300, 24);
    plainTabs->setFont(font);
    plainTabs->SetColor(RGB(0x26, 0x26, 0x26));
    plainTabs->SetFontColor(RGB(0x9A, 0x9A, 0x9A));
    QStringList many;
    // arg replaces both places marked %1, so the third entry reads "tab 3", a tab character and
    // "/t/3". Twelve such tabs are meant not to fit into 300 pixels.
    for (int i = 1; i <= 12; ++i)
        many << QStringLiteral("tab %1\t/t/%1").arg(i);
    plainTabs->SetTabs(many);
    plainTabs->SetTabIndex(5);
    Caption(side, QStringLiteral("Remote path (the site is the first level)"), 10, 246);
    auto* remote = new TKRPathLabel(side);
    remote->setFont(font);
    remote->SetColor(RGB(0x1E, 0x1E, 0x1E));
    remote->SetFontColor(RGB(0xA0, 0xA0, 0xA0));
    remote->SetLastFolderColor(RGB(0xE0, 0xC8, 0xA0));
    remote->SetDividerColor(RGB(0x90, 0x90, 0x90));
    remote->SetPath(QStringLiteral("/ftp.example.org/pub/releases"), qpkRemote);
    remote->move(10, 266);

    // Function-key bar with the skin's background and divider, one item hot and one pressed.
    auto* bar = new TKRButtonBar(&window);
    bar->setGeometry(0, 600 - 19, 900, 19);
    bar->setFont(font);
    bar->SetBackImage(Load(skin, "bbbackimg"));
    bar->SetDividerImage(Load(skin, "bbdividerimg"));
    bar->SetFontColor(color("bbtext", 0));
    bar->SetHeadColor(color("bbkeytext", 0));
    bar->SetHotColor(color("bbover", 0));
    // One item a line, with the key before the equals sign and its label after it.
    bar->SetText(QStringLiteral("F2=Rename\nF3=View\nF4=Edit\nF5=Copy\nF6=Move\nF7=New Folder\nF8=Delete\nF9=Terminal\nF10=Quit"));
    auto* bar2 = new TKRButtonBar(&window);
    bar2->setGeometry(0, 600 - 19 - 40, 900, 19);
    bar2->setFont(font);
    // Keys made of signs instead of names, among them arrows that contain angle brackets. This bar
    // gets neither images nor colours.
    bar2->SetText(QStringLiteral("C=Copy\nX=Cut\nV=Paste\n<-=Copy To Left\n->=Copy To Right"));
    bar2->SetDrawHeader(true);

    TKRToolTipWnd tip(&window);
    // Long enough for the tooltip shown at 100 ms to be still there when the picture is taken at
    // 700 ms.
    tip.HideDelay = 60000;

    window.show();
    // Waits until the window is up, because the points below are asked from the controls and the
    // tooltip needs a position on the screen. The captured locals stay alive, as main is still
    // inside exec. Moving the real mouse over a control sends it real events and can undo the
    // state set here.
    QTimer::singleShot(100, &window, [&] {
        Hover(bar, QPoint(bar->ItemRect(3).center()));
        Press(bar, bar->ItemRect(5).center());
        // Two tab widths and 10 pixels past the start of the tabs: the third tab while the row is
        // not scrolled, so the hot tab is not the selected one.
        Hover(tabs, QPoint(tabs->TabsLeft() + tabs->TabWidth() * 2 + 10, 10));
        Hover(path, QPoint(path->DividerLeft(2) + 20, 8));
        // In screen coordinates, as the tooltip is a window of its own. The rectangle of 260 x 18
        // plays the part of a row in the list whose name was cut short.
        const QPoint at = list->mapToGlobal(QPoint(10, 118));
        tip.Show(QRect(at, QSize(260, 18)), QStringLiteral("a-file-name-that-was-cut-short.txt"));
    });
    if (!screenshot.isEmpty()) {
        // The 600 ms after the states were set leave time for them to be painted.
        QTimer::singleShot(700, &window, [&] {
            QPixmap shot;
            // Copies the area from the screen, because grab() renders the window and its children
            // but not a separate window lying over it. geometry() leaves out the frame, so the
            // title bar is not in the picture. Where the platform does not allow reading the
            // screen the result is null.
            if (QScreen* s = window.screen())
                shot = s->grabWindow(0, window.geometry().x(), window.geometry().y(), window.width(), window.height());
            if (shot.isNull())
                shot = window.grab(); // no screen to grab: the tooltip window is then missing
            shot.save(screenshot);
            app.quit();
        });
    }
    return app.exec();
}
