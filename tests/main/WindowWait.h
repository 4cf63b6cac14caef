// Waiting for a main window's panes in tests.
#pragma once

#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "network/KRFTPEnumerator.h"
#include "panels/View.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
