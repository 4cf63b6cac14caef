// Keeps the keyboard focus where it was while a pane's widgets are moved to another parent.
#pragma once

#include <QPointer>
#include <QWidget>

// Moving a widget to a new parent hides it for a moment, and Qt then hands the focus of a hidden
// widget to the next one in the tab chain: often the other pane's list, which makes that pane
// the active one. While this lives, a focus held inside `within` is parked (no widget has it)
// and goes back to its widget at the end (or to `fallback` when that widget is gone or hidden).
// Main thread only.
class TKRKeepFocus {
public:
    TKRKeepFocus(QWidget* within, QWidget* fallback) : FFallback(fallback)
    {
        QWidget* f = within ? within->window()->focusWidget() : nullptr;
        FHad = f && (f == within || within->isAncestorOf(f));
        if (FHad) {
            FFocus = f;
            f->clearFocus(); // so that no other widget takes it meanwhile
        }
    }
    ~TKRKeepFocus()
    {
        if (!FHad) // a pane that did not have the focus is left without it
            return;
        QWidget* target = FFocus && FFocus->isVisibleTo(FFocus->window()) ? FFocus.data() : FFallback.data();
        if (target && target->window()->focusWidget() != target)
            target->setFocus(Qt::OtherFocusReason);
    }
    TKRKeepFocus(const TKRKeepFocus&) = delete;
    TKRKeepFocus& operator=(const TKRKeepFocus&) = delete;

private:
    bool FHad = false;
    QPointer<QWidget> FFocus;
    QPointer<QWidget> FFallback;
};
