#pragma once
// One-shot completions that coroutines wait on, with or without a time limit.
//
// Why not QCoro's signal awaiter: the one we build against connects queued and keeps a raw
// pointer to the awaiter, so a signal that fires twice, or fires after the time limit already
// resumed the waiter, is delivered to freed memory. Here the waiter's place lives in a shared
// record; completing, timing out and abandoning each remove it at most once, in any order, and
// a late wake-up finds nothing to resume.

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <variant>
#include <vector>

namespace keldra {

class Completion : public std::enable_shared_from_this<Completion> {
public:
    static std::shared_ptr<Completion> create() { return std::shared_ptr<Completion>(new Completion); }
    Completion(const Completion &) = delete;
    Completion &operator=(const Completion &) = delete;

    bool isSettled() const { return _settled; }
    // Wakes every waiter from the event loop; later calls do nothing.
    void settle();
    // Wakes every waiter at once, inside this call, in the order they began to wait. Only for a
    // completion settled from a coroutine (never from a signal of an object the waiter may
    // destroy): it saves the waiter a pass of the event loop.
    void settleNow();
    // True once settled; false when the limit passed first. A negative limit waits without one
    // (only for completions that something is certain to settle). The default coarse timer may
    // end the wait up to 5% early or late; a short limit where every millisecond counts asks
    // for Qt::PreciseTimer.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit, Qt::TimerType timer = Qt::CoarseTimer);

private:
    Completion() = default;
    struct Waiter {
        quint64 id = 0;
        std::coroutine_handle<> handle;
        std::unique_ptr<QTimer> timer;
    };
    class Awaiter;

    quint64 _add(std::coroutine_handle<> handle, std::chrono::milliseconds limit, Qt::TimerType timer);
    void _post(quint64 id);
    void _resume(quint64 id);
    void _drop(quint64 id);

    std::vector<Waiter> _waiters;
    quint64 _nextId = 1;
    bool _settled = false;
};

// A completion that carries a value or an error; the first outcome counts.
template <typename T>
class ReplySlot : public std::enable_shared_from_this<ReplySlot<T>> {
public:
    bool isComplete() const { return !std::holds_alternative<std::monostate>(_state); }
    bool hasValue() const { return std::holds_alternative<T>(_state); }

    void complete(T value) {
        if (isComplete())
            return;
        _state = std::move(value);
        _done->settle();
    }
    // complete(), with the waiter resumed inside this call (see Completion::settleNow).
    void completeNow(T value) {
        if (isComplete())
            return;
        _state = std::move(value);
        _done->settleNow();
    }

    void fail(std::exception_ptr error) {
        if (isComplete())
            return;
        _state = std::move(error);
        _done->settle();
    }

    template <typename E>
    void fail(const E &error) {
        fail(std::make_exception_ptr(error));
    }

    // True once complete; false when the limit passed first (negative: no limit).
    QCoro::Task<bool> wait(std::chrono::milliseconds limit, Qt::TimerType timer = Qt::CoarseTimer) {
        auto self = this->shared_from_this(); // survives whoever else lets go of it meanwhile
        co_return co_await _done->wait(limit, timer);
    }

    const T &value() const { return std::get<T>(_state); }
    std::exception_ptr error() const {
        const auto *e = std::get_if<std::exception_ptr>(&_state);
        return e ? *e : nullptr;
    }
    // The value, or the error thrown.
    T take() {
        if (const auto *e = std::get_if<std::exception_ptr>(&_state))
            std::rethrow_exception(*e);
        return std::get<T>(_state);
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> _state;
    std::shared_ptr<Completion> _done = Completion::create();
};

// Notes the first emission of a signal from the moment it is made (so an emission before the
// wait counts). Safe however often the signal fires and after the watch is gone; the sender's
// destruction ends a wait too.
class SignalWatch {
public:
    template <typename Sender, typename Signal>
    SignalWatch(const Sender *sender, Signal signal) {
        const auto done = _done;
        QObject::connect(sender, signal, &_guard, [done] { done->settle(); });
        QObject::connect(sender, &QObject::destroyed, &_guard, [done] { done->settle(); });
    }
    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;

    bool fired() const { return _done->isSettled(); }
    QCoro::Task<bool> wait(std::chrono::milliseconds limit) { return _done->wait(limit); }

private:
    std::shared_ptr<Completion> _done = Completion::create();
    QObject _guard; // the connections end with the watch
};

// A pause of the event loop's time that nothing else can cut short or resume twice.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration);

} // namespace keldra
