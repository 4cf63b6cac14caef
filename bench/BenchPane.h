// A pane moves to a folder once its read arrives (the read runs in the background): a
// benchmark that moves a pane goes on when the folder is in, as the user sees it.
#pragma once

#include "panels/View.h"

#include <QCoreApplication>
#include <QElapsedTimer>

// True once the pane has no read, move or archive opening under way; false after ms.
inline bool BenchWaitForPane(TKorvandelView& view, int ms = 60000)
{
    auto settled = [&] { return !view.IsReading() && !view.IsMoving(); };
    QElapsedTimer t;
    t.start();
    while (!settled() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return settled();
}

// GoToFolder, and the wait for its folder.
inline bool BenchGoToFolder(TKorvandelView& view, const QString& folder)
{
    return view.GoToFolder(folder) && BenchWaitForPane(view) && view.FAdapter->GetCurrentPath() == folder;
}
