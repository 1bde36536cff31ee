#include "base/completion.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace keldra {

class Completion::Awaiter {
public:
    Awaiter(std::shared_ptr<Completion> core, std::chrono::milliseconds limit, Qt::TimerType timer)
        : _core(std::move(core)), _limit(limit), _timer(timer) {}
    // The compiler may copy an awaiter before it suspends; a copy holds no place yet.
    Awaiter(const Awaiter &other) : _core(other._core), _limit(other._limit), _timer(other._timer) {}
    Awaiter &operator=(const Awaiter &) = delete;
    // A waiter that goes away without being woken takes its place with it.
    ~Awaiter() {
        if (_id && _core)
            _core->_drop(_id);
    }

    bool await_ready() const noexcept { return _core->_settled; }
    void await_suspend(std::coroutine_handle<> handle) { _id = _core->_add(handle, _limit, _timer); }
    void await_resume() noexcept { _id = 0; }

private:
    std::shared_ptr<Completion> _core;
    std::chrono::milliseconds _limit;
    Qt::TimerType _timer;
    quint64 _id = 0;
};

void Completion::settle() {
    if (_settled)
        return;
    _settled = true;
    for (const Waiter &waiter : _waiters)
        _post(waiter.id);
}

void Completion::settleNow() {
    if (_settled)
        return;
    _settled = true;
    const auto keep = shared_from_this(); // a waiter may let go of the last other owner
    std::vector<quint64> ids;
    for (const Waiter &waiter : _waiters)
        ids.push_back(waiter.id);
    for (quint64 id : ids)
        _resume(id); // a waiter that went meanwhile is simply not found
}

QCoro::Task<bool> Completion::wait(std::chrono::milliseconds limit, Qt::TimerType timer) {
    auto self = shared_from_this();
    if (!_settled) {
        co_await Awaiter(self, limit, timer);
    }
    co_return _settled;
}

quint64 Completion::_add(std::coroutine_handle<> handle, std::chrono::milliseconds limit, Qt::TimerType timer) {
    Waiter waiter;
    waiter.id = _nextId++;
    waiter.handle = handle;
    if (limit.count() >= 0) {
        waiter.timer = std::make_unique<QTimer>();
        waiter.timer->setSingleShot(true);
        waiter.timer->setTimerType(timer);
        // The time-out only schedules the wake-up: the timer must not be destroyed inside its
        // own signal, and a completion in the same pass must not resume the waiter twice.
        QObject::connect(waiter.timer.get(), &QTimer::timeout, waiter.timer.get(),
                         [weak = weak_from_this(), id = waiter.id] {
                             if (const auto self = weak.lock())
                                 self->_post(id);
                         });
        waiter.timer->start(limit);
    }
    _waiters.push_back(std::move(waiter));
    return _waiters.back().id;
}

void Completion::_post(quint64 id) {
    auto *app = QCoreApplication::instance();
    Q_ASSERT(app);
    QMetaObject::invokeMethod(
        app,
        [weak = weak_from_this(), id] {
            if (const auto self = weak.lock())
                self->_resume(id);
        },
        Qt::QueuedConnection);
}

void Completion::_resume(quint64 id) {
    const auto it = std::find_if(_waiters.begin(), _waiters.end(), [id](const Waiter &w) { return w.id == id; });
    if (it == _waiters.end())
        return; // already woken, or gone
    const std::coroutine_handle<> handle = it->handle;
    _waiters.erase(it);
    handle.resume();
}

void Completion::_drop(quint64 id) {
    const auto it = std::find_if(_waiters.begin(), _waiters.end(), [id](const Waiter &w) { return w.id == id; });
    if (it != _waiters.end())
        _waiters.erase(it);
}

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration) {
    // A completion nobody settles: only its own time limit wakes the waiter.
    const auto never = Completion::create();
    co_await never->wait(std::max(duration, std::chrono::milliseconds(0)));
}

} // namespace keldra
