#pragma once
// Pure computation and file writing away from the event loop: building a PDF report takes tens of
// milliseconds, which the window must not stand still for. One worker thread does such jobs one
// after another; the result, or the error it threw, comes back to the loop, where the waiting
// coroutine resumes. The work must not touch objects of the loop: hand it copies.

#include "base/completion.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace keldra {

// The one worker; it ends with the application (and waits for the job it runs).
QThreadPool &backgroundPool();

template <typename T>
QCoro::Task<T> runInBackground(std::function<T()> work,
                               std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    auto slot = std::make_shared<ReplySlot<T>>();
    QCoreApplication *app = QCoreApplication::instance();
    backgroundPool().start([slot, work = std::move(work), app]() mutable {
        try {
            T value = work();
            QMetaObject::invokeMethod(
                app, [slot, value = std::move(value)]() mutable { slot->complete(std::move(value)); },
                Qt::QueuedConnection);
        } catch (...) {
            QMetaObject::invokeMethod(app, [slot, error = std::current_exception()] { slot->fail(error); },
                                      Qt::QueuedConnection);
        }
    });
    const bool finished = co_await slot->wait(limit);
    if (!finished)
        throw std::runtime_error("the background work did not finish in time");
    T value = slot->take();
    co_return value;
}

} // namespace keldra
