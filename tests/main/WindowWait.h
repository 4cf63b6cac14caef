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
#include <gtest/gtest.h>

// The panes read their start folders in the background: waits until both have arrived.
inline void waitListed(TfMain& w, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    auto reading = [&] {
        for (int i = 0; i < 2; ++i)
            if (w.GetView(i) && w.GetView(i)->IsReading())
                return true;
        return false;
    };
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while (reading() && t.elapsed() < ms);
    EXPECT_FALSE(reading());
}

// A pane talks to its site on a worker: waits until it has answered everything asked (true)
// and, with onSite, until the pane shows the site.
inline bool waitRemote(TKorvandelView* view, bool onSite = true, int ms = 10000)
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

// A home and a user-data folder of a window test's own, so nothing of the real user is read or
// written, with the start folders "left" and "right"; message boxes are answered OK at once.
struct TWindowTestEnv {
    TestDir t;
    QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    TMessageBoxHook oldHook;
    TWindowTestEnv()
    {
        t.createDir("home/.config");
        t.createDir("user");
        t.createDir("left");
        t.createDir("right");
        qputenv("HOME", QFile::encodeName(t.filePath("home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(t.filePath("home/.config")));
        oldHook = SetMessageBoxHook([](const QString&, const QString&, UINT) { return IDOK; });
    }
    ~TWindowTestEnv()
    {
        SetMessageBoxHook(oldHook);
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    QStringList args() const
    {
        return {"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")};
    }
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
                Images << bar->grab().toImage();
            }
    }
    // The names of the bars drawn otherwise now.
    QStringList Changed() const
    {
        QStringList changed;
        for (qsizetype i = 0; i < Bars.size(); ++i)
            if (Bars[i]->grab().toImage() != Images[i])
                changed << Names[i];
        return changed;
    }
};
