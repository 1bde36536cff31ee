/*
 * Blocks the caller in a nested event loop until a timer quits it.
 */
#include "coro_test.h"

namespace keldra::test {

void spinFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace keldra::test
