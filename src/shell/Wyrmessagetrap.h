// A hidden receiver of posted (message, wParam, lParam) notifications, dispatching each message
// number to the handler bound to it on the trap's own thread (the main thread).
//
// Workers never touch the trap object: they post to its Handle with PostTrapMessage, from any
// thread. A Handle is never reused, so a post to a trap that is gone is dropped, as a message
// to a destroyed window would be.
#pragma once

#include "platform/Win32.h"

#include <QObject>

#include <functional>
#include <map>

namespace Nwyrcore {

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// The id of a trap that workers post to; 0 is no trap.
using HWND = quintptr;

class TMessageTrap;
using TOnMessageTrapEvent = std::function<void(TMessageTrap* sender, TMessage& message)>;

class TMessageTrap : public QObject {
    Q_OBJECT
public:
    explicit TMessageTrap(QObject* parent = nullptr);
    ~TMessageTrap() override;

    // Trap thread. False when the handler is empty or the number is bound already (the old
    // binding stays).
    bool RegisterMessageEvent(UINT message, TOnMessageTrapEvent handler);
    // Trap thread. False when the number was not bound.
    bool UnregisterMessageEvent(UINT message);

    // Sets Result to 1 and calls the bound handler, which may change it; without a binding
    // nothing happens and Result stays as it came.
    virtual void Dispatch(TMessage& message);
    // The receiving procedure: WM_QUERYENDSESSION is answered 1 without dispatching; every
    // other message goes to Dispatch. Returns the message's Result.
    LRESULT HiddenWndProc(TMessage& message);

    const HWND Handle;

protected:
    bool event(QEvent* e) override;

private:
    std::map<UINT, TOnMessageTrapEvent> FMessageMap;
};

// Any thread. Queues the message for the trap with that Handle; false (and nothing queued) when
// no such trap exists any more.
bool PostTrapMessage(HWND handle, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

} // namespace Nwyrcore
