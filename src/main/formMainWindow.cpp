// The main window's answers to the desktop: drive changes, live settings, its own moves.
#include "main/formMain.h"
#include "main/StartUp.h"

#include "controls/KRFileColorMap.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/LangManager.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMoveEvent>
#include <QScreen>
#include <QStyle>

static void initProgramIcon() { Q_INIT_RESOURCE(korvandel); }

QIcon TfMain::ProgramIcon()
{
    initProgramIcon();
    return QIcon(QStringLiteral(":/korv/app/korvandel.svg"));
}

void TfMain::RefreshDriveLists()
{
    for (TKorvandelView* v : FViews)
        if (v)
            v->DrivesChanged();
}

void TfMain::ApplySettings(TKRFileColorMap* colors)
{
    setWindowOpacity(GlobalSetting->UseWndAlpha ? qBound(0, GlobalSetting->WndAlpha, 255) / 255.0 : 1.0);
    FillFunctionBar();
    for (TKorvandelView* v : FViews)
        if (v)
            v->ApplySettings(GlobalSetting, colors, false);
    // The hot key may have changed: the old one is let go, the new one grabbed.
    if (FShownOnce)
        RegisterHotKey();
    // A file that cannot be written is said: the settings then hold only until the exit.
    QList<TKRFileError> failed = GlobalSetting->SaveSettings(sfIni);
    if (colors) {
        const QString path = FUserDataDir + QStringLiteral("/korvandel.col");
        if (const DWORD e = colors->SaveToFile(path); e != ERROR_SUCCESS)
            failed << TKRFileError{path, e, {}};
    }
    ReportUnsavedFiles(failed);
    // The single-instance rule: switched on, this instance takes the lock (and keeps running
    // when another instance holds it already); switched off, a held lock is let go.
    if (GlobalSetting->RunOnce) {
        if (!FRunOnceLock)
            FRunOnceLock = AcquireSingleInstanceLock();
    } else {
        FRunOnceLock.reset();
    }
}

void TfMain::ReportUnsavedFiles(const QList<TKRFileError>& failed)
{
    QStringList problems;
    for (const TKRFileError& e : failed)
        problems << LangFormat(QStringLiteral("\"%s\"\n%s"), MarkupEscape(e.Path), SystemErrorText(e.Code));
    if (!problems.isEmpty())
        ShowMsgBox(QStringLiteral("Korvandel"), QString(), problems.join(QStringLiteral("\n\n")), MB_OK | MB_ICONERROR);
}

void TfMain::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Only a move of the normal window is written at once; a resize (also one that moves the
    // top-left corner, which sends its move before its resize) waits for the exit.
    if (!GlobalSetting || FShuttingDown || isMinimized() || isMaximized() || isFullScreen() || size() != FKnownSize)
        return;
    const QRect g = geometry();
    GlobalSetting->Left = g.left();
    GlobalSetting->Top = g.top();
    GlobalSetting->Width = g.width();
    GlobalSetting->Height = g.height();
}

QRect TfMain::WorkArea() const
{
    if (WorkAreaHook)
        return WorkAreaHook();
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The frame the desktop puts around a window: what a shown window has, else what the main
// window has once shown, else the style's idea of a title bar and a border.
QMargins TfMain::FrameMargins(const QWidget* window) const
{
    for (const QWidget* w : {window, static_cast<const QWidget*>(this)}) {
        const QRect f = w->frameGeometry(), g = w->geometry();
        if (w->isVisible() && f != g)
            return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
    }
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    return {border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border};
}

void TfMain::PlaceInWorkArea(QWidget* window, const QRect& client) const
{
    const QRect area = WorkArea();
    const QMargins m = FrameMargins(window);
    const QSize most(area.width() - m.left() - m.right(), area.height() - m.top() - m.bottom());
    // No smaller than its layout allows: then at least its left end stays in reach.
    const QSize size = client.size().boundedTo(most).expandedTo(window->minimumSize()).expandedTo(window->minimumSizeHint());
    const QRect frame = QRect(client.topLeft(), size).marginsAdded(m);
    // The right and bottom edges first, so that a window larger than the area keeps its top-left
    // corner (the title bar) on the screen.
    const int x = std::max(area.left(), std::min(frame.left(), area.left() + area.width() - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.top() + area.height() - frame.height()));
    if (size == client.size() && x == frame.left() && y == frame.top()) {
        window->setGeometry(client); // fits: exactly where it was asked for
        return;
    }
    const QRect f = window->frameGeometry(), g = window->geometry();
    if (window->isVisible() && f != g) {
        window->resize(size);
        window->move(x, y); // the frame is known: a window's position is its frame's
        return;
    }
    // A frame only guessed at (none is known before the first show) must not move the client
    // area by the guess at every start: where an edge is not held in, it stays where asked.
    window->setGeometry(QRect(QPoint(x + m.left(), y + m.top()), size));
}
