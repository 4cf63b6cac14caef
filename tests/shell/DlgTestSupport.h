// Helpers for the dialog tests: acting on a modal window from inside its own event loop, and
// waiting for a condition while events run, both bounded in time.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

#include "TestSupport.h"

// Runs `act` on the next visible modal window of type T, looking every 10 ms for at most 5 s.
// Should none appear, the test fails and whatever modal window is open is closed, so that the
// test never hangs in exec().
template <typename T>
void WhenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            act(w);
        } else if (clock->elapsed() > kEventWaitMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            ADD_FAILURE() << "no modal window of the expected kind appeared";
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->done(0);
        }
    });
    timer->start(10);
}

// Processes events until `done` holds or `ms` ran out; the last value of `done`.
inline bool WaitFor(const std::function<bool()>& done, int ms = kEventWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
