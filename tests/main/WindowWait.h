// Waiting for a main window's panes in tests.
#pragma once

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "network/KRFTPEnumerator.h"
#include "panels/View.h"

#include "shell/Common.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// The panes read their folders (the start ones, every move) in the background: waits until
// both have arrived.
inline void waitListed(TfMain& w, int ms = kEventWaitMs)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 2; ++i)
        if (w.GetView(i))
            EXPECT_TRUE(WaitForPane(w.GetView(i), ms));
}

// A pane talks to its site on a worker: waits until it has answered everything asked (true)
// and, with onSite, until the pane shows the site.
inline bool waitRemote(TKorvandelView* view, bool onSite = true, int ms = kEventWaitMs)
{
    QElapsedTimer t;
    t.start();
    auto settled = [&] {
        TKRFTPEnumerator* e = TKRFTPCommands::EnumeratorOf(view);
        const bool idle = !e || !e->IsWaiting();
        return idle && (!onSite || TKRFTPCommands::OnSite(view));
    };
    while (!settled() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return settled();
}

// The shared fixture of the window tests: a home (with its XDG config and data folders) and a
// user-data folder of the test's own, so nothing of the real user is read or written, with the
// start folders "left" and "right". No message box waits for a click: each is recorded in boxes
// and answered by BoxAnswer (OK unless a test says otherwise).
struct TWindowTestEnv {
    TestDir t;
    QStringList boxes;
    std::function<int(const QString& text, UINT flags)> BoxAnswer = [](const QString&, UINT) { return int(IDOK); };
    TWindowTestEnv()
    {
        t.createDir("home/.config");
        t.createDir("home/.local/share");
        t.createDir("user");
        t.createDir("left");
        t.createDir("right");
        m_home.emplace("HOME", QFile::encodeName(t.filePath("home")));
        m_config.emplace("XDG_CONFIG_HOME", QFile::encodeName(t.filePath("home/.config")));
        m_data.emplace("XDG_DATA_HOME", QFile::encodeName(t.filePath("home/.local/share")));
        m_oldHook = SetMessageBoxHook([this](const QString&, const QString& text, UINT flags) {
            boxes << text;
            return BoxAnswer(text, flags);
        });
    }
    ~TWindowTestEnv() { SetMessageBoxHook(m_oldHook); }
    TWindowTestEnv(const TWindowTestEnv&) = delete;
    TWindowTestEnv& operator=(const TWindowTestEnv&) = delete;
    QStringList args() const
    {
        return {"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")};
    }
    // The window on the start folders, shown, both panes listed, the left one active.
    std::unique_ptr<TfMain> openWindow(const QString& programFolder = QStringLiteral(KORV_DATA_DIR)) const
    {
        auto w = std::make_unique<TfMain>(args(), programFolder);
        w->show();
        waitListed(*w);
        w->FActiveView = w->GetView(0);
        return w;
    }

private:
    std::optional<EnvGuard> m_home, m_config, m_data;
    TMessageBoxHook m_oldHook;
};

// A key pressed and released on a widget.
inline void SendKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &up);
}

// The marked names of a list, in list order.
inline QStringList MarkedNames(const TKRCustomFileListView* l)
{
    QStringList out;
    for (int k = 0; k < l->FileList()->Count(); ++k)
        if (l->FileList()->GetItems(k)->Selected)
            out << l->FileList()->GetItems(k)->GetFileName();
    return out;
}

// A pane's visible bars (path, drive, folder and file bar) as drawn when taken: a window kept
// from input while a job runs must still draw them so.
struct TPaneBarLook {
    QList<QWidget*> Bars;
    QStringList Names;
    QList<QImage> Images;
    explicit TPaneBarLook(TKorvandelView* v)
    {
        const std::pair<QWidget*, const char*> all[] = {
            {v->FAddressBar, "path bar"}, {v->FDriveBar, "drive bar"}, {v->FFolderInfoBar, "folder bar"}, {v->FFileInfoBar, "file bar"}};
        for (const auto& [bar, name] : all)
            if (bar && bar->isVisible()) {
                Bars << bar;
                Names << QString::fromLatin1(name);
                Images << Look(bar);
            }
    }
    // A bar as drawn, less its disk's free space (and the name beside it, which moves with the
    // figure's width), which other programs' writes change at any time.
    static QImage Look(QWidget* bar)
    {
        QImage image = bar->grab().toImage();
        int left = bar->width();
        for (const char* name : {"DiskFreeLabel", "DiskNameLabel"})
            if (QWidget* l = bar->findChild<QWidget*>(QLatin1String(name)); l && l->isVisible())
                left = std::min(left, l->x());
        if (left < bar->width()) {
            QPainter p(&image);
            p.fillRect(QRect(left, 0, bar->width() - left, bar->height()), Qt::magenta);
        }
        return image;
    }
    // The names of the bars drawn otherwise now.
    QStringList Changed() const
    {
        QStringList changed;
        for (qsizetype i = 0; i < Bars.size(); ++i)
            if (Look(Bars[i]) != Images[i])
                changed << Names[i];
        return changed;
    }
};
