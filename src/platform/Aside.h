// Work that may never end (a stat or a read on a mount that does not answer) run on a thread
// of its own, so that the thread asking never waits for it.  Its answer is delivered on the
// receiver's thread through the receiver's event queue, and dropped once the receiver is gone.
// A work that never ends leaves only its own thread waiting: it must hold copies only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

class TAsideBox {
public:
    // The receiver owns the box (a member), so the box goes before the receiver's QObject part.
    explicit TAsideBox(QObject* receiver) : FState(std::make_shared<TState>()) { FState->Target = receiver; }
    ~TAsideBox()
    {
        std::lock_guard<std::mutex> guard(FState->Lock);
        FState->Target = nullptr;
    }
    TAsideBox(const TAsideBox&) = delete;
    TAsideBox& operator=(const TAsideBox&) = delete;

    // Runs work() on a new thread and then answer(result) on the receiver's thread, unless the
    // receiver is gone by then.  False when no thread could be made (nothing runs).  Any thread.
    template <class Work, class Answer>
    bool Run(Work work, Answer answer)
    {
        auto job = [state = FState, work = std::move(work), answer = std::move(answer)]() mutable {
            auto result = work();
            std::lock_guard<std::mutex> guard(state->Lock);
            // Events posted to an object are dropped with it, so one posted while it still
            // exists is delivered to a whole receiver or not at all.
            if (QObject* target = state->Target)
                QMetaObject::invokeMethod(
                    target, [answer = std::move(answer), result = std::move(result)]() mutable { answer(std::move(result)); },
                    Qt::QueuedConnection);
        };
        try {
            std::thread(std::move(job)).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    struct TState {
        std::mutex Lock;
        QObject* Target = nullptr; // written on the receiver's thread under Lock
    };
    std::shared_ptr<TState> FState;
};

} // namespace platform
