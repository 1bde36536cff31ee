#pragma once
// A one-shot completion that coroutines can wait on with a time limit. It delivers a
// value or an error once; later completions are ignored.

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace keldra {

class ReplySlotSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void completed();
};

template <typename T>
class ReplySlot : public std::enable_shared_from_this<ReplySlot<T>> {
public:
    bool isComplete() const { return !std::holds_alternative<std::monostate>(_state); }
    bool hasValue() const { return std::holds_alternative<T>(_state); }

    void complete(T value) {
        if (isComplete())
            return;
        _state = std::move(value);
        Q_EMIT _signals.completed();
    }

    void fail(std::exception_ptr error) {
        if (isComplete())
            return;
        _state = std::move(error);
        Q_EMIT _signals.completed();
    }

    template <typename E>
    void fail(const E &error) {
        fail(std::make_exception_ptr(error));
    }

    // True once complete; false when the limit passed first. A negative limit waits without one
    // (only for slots that something is certain to complete).
    QCoro::Task<bool> wait(std::chrono::milliseconds limit) {
        auto self = this->shared_from_this(); // survives whoever else lets go of it meanwhile
        if (!isComplete())
            co_await qCoro(&_signals, &ReplySlotSignals::completed, limit);
        co_return isComplete();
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
    ReplySlotSignals _signals;
};

} // namespace keldra
