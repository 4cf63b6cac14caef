#include "shell/Wyrmessagetrap.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>

#include <mutex>

namespace Nwyrcore {

namespace {

const QEvent::Type kTrapEvent = QEvent::Type(QEvent::registerEventType());

class TrapEvent : public QEvent {
public:
    TrapEvent(UINT msg, WPARAM w, LPARAM l) : QEvent(kTrapEvent), Msg(msg), WParam(w), LParam(l) {}
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
};

// Live traps by handle. Posting holds the lock, and a trap leaves the table under the same lock
// before it is destroyed, so no event is queued for an object that is going away (Qt discards
// the events already queued for it).
std::mutex& tableLock()
{
    static std::mutex m;
    return m;
}
QHash<HWND, TMessageTrap*>& table()
{
    static QHash<HWND, TMessageTrap*> t;
    return t;
}
HWND nextHandle()
{
    static HWND next = 0;
    std::lock_guard lock(tableLock());
    return ++next;
}

} // namespace

TMessageTrap::TMessageTrap(QObject* parent) : QObject(parent), Handle(nextHandle())
{
    std::lock_guard lock(tableLock());
    table().insert(Handle, this);
}

TMessageTrap::~TMessageTrap()
{
    {
        std::lock_guard lock(tableLock());
        table().remove(Handle);
    }
    FMessageMap.clear();
}

bool TMessageTrap::RegisterMessageEvent(UINT message, TOnMessageTrapEvent handler)
{
    if (!handler || FMessageMap.count(message))
        return false;
    FMessageMap.emplace(message, std::move(handler));
    return true;
}

bool TMessageTrap::UnregisterMessageEvent(UINT message)
{
    return FMessageMap.erase(message) > 0;
}

void TMessageTrap::Dispatch(TMessage& message)
{
    const auto it = FMessageMap.find(message.Msg);
    if (it == FMessageMap.end())
        return;
    message.Result = 1;
    // A copy: the handler may unregister itself.
    const TOnMessageTrapEvent handler = it->second;
    handler(this, message);
}

LRESULT TMessageTrap::HiddenWndProc(TMessage& message)
{
    if (message.Msg == WM_QUERYENDSESSION)
        message.Result = 1;
    else
        Dispatch(message);
    return message.Result;
}

bool TMessageTrap::event(QEvent* e)
{
    if (e->type() != kTrapEvent)
        return QObject::event(e);
    auto* te = static_cast<TrapEvent*>(e);
    TMessage m{te->Msg, te->WParam, te->LParam, 0};
    HiddenWndProc(m);
    return true;
}

bool PostTrapMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard lock(tableLock());
    TMessageTrap* trap = table().value(handle);
    if (!trap)
        return false;
    QCoreApplication::postEvent(trap, new TrapEvent(message, wParam, lParam));
    return true;
}

} // namespace Nwyrcore
