// One-shot completions: completing, timing out and abandoning in any order resumes a waiter at
// most once, and nothing is delivered to a waiter that has gone. Run under the sanitizers, a
// late wake-up on freed memory is a report, not a silent pass.
#include "base/completion.h"
#include "coro_test.h"

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;
using namespace std::chrono_literals;

namespace {

class Repeater : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

TEST(Completion, SettledBeforeTheWaitAnswersAtOnce) {
    const auto done = Completion::create();
    done->settle();
    done->settle();
    EXPECT_TRUE(runTask(done->wait(5s)));
}

TEST(Completion, ALimitThatPassesFirstAnswersFalseAndALateSettleWakesNobody) {
    const auto done = Completion::create();
    int resumed = 0;
    auto waiter = [&]() -> QCoro::Task<bool> {
        const bool ok = co_await done->wait(30ms);
        ++resumed;
        co_return ok;
    };
    EXPECT_FALSE(runTask(waiter()));
    done->settle();
    spinFor(50ms);
    EXPECT_EQ(resumed, 1);
}

TEST(Completion, SettleAndTimeOutInTheSamePassResumeTheWaiterOnce) {
    // Both wake-ups are queued before the loop runs again: the second must find nothing.
    for (int round = 0; round < 20; ++round) {
        const auto done = Completion::create();
        int resumed = 0;
        bool result = false;
        auto waiter = [&]() -> QCoro::Task<void> {
            result = co_await done->wait(1ms);
            ++resumed;
        };
        auto task = waiter();
        QTimer::singleShot(1, [done] { done->settle(); });
        spinFor(30ms);
        EXPECT_EQ(resumed, 1) << "round " << round;
        (void)result; // either answer is right when both happened in one pass
    }
}

TEST(Completion, EveryWaiterWakesOnceWhatEverTheirLimits) {
    const auto done = Completion::create();
    int woken = 0;
    int timedOut = 0;
    auto waiter = [&](std::chrono::milliseconds limit) -> QCoro::Task<void> {
        if (co_await done->wait(limit))
            ++woken;
        else
            ++timedOut;
    };
    auto a = waiter(-1ms);
    auto b = waiter(2s);
    auto c = waiter(5ms);
    spinFor(40ms);
    EXPECT_EQ(timedOut, 1);
    done->settle();
    spinFor(20ms);
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(timedOut, 1);
}

TEST(Completion, ASettleAfterTheCompletionIsGoneIsHarmless) {
    // The queued wake-up outlives the last owner of the completion.
    int resumed = 0;
    // A coroutine lambda's captures live in the lambda: it must outlive the waiting.
    auto waiter = [&resumed](std::shared_ptr<Completion> d) -> QCoro::Task<void> {
        co_await d->wait(1s);
        ++resumed;
    };
    {
        auto done = Completion::create();
        auto task = waiter(done);
        done->settle();
        done.reset();
    }
    spinFor(20ms);
    EXPECT_EQ(resumed, 1);
}

TEST(Completion, SettleNowResumesEveryWaiterBeforeItReturnsAndOnlyOnce) {
    const auto done = Completion::create();
    QStringList order;
    auto waiter = [&](QString name) -> QCoro::Task<void> {
        co_await done->wait(2s);
        order << name;
    };
    auto a = waiter(QStringLiteral("a"));
    auto b = waiter(QStringLiteral("b"));
    done->settleNow();
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    done->settle();
    done->settleNow();
    spinFor(20ms); // their timers and any queued wake-up find nothing to resume
    EXPECT_EQ(order.size(), 2);
}

TEST(SignalWatch, ASignalThatFiresAgainAfterTheWaitEndedReachesNobody) {
    // The shape of a disconnect waiting for "drain stopped" while every later read failed at
    // once and ended a drain run of its own: one emission resumes, the others must be nothing.
    Repeater sender;
    int resumed = 0;
    auto waiter = [&]() -> QCoro::Task<bool> {
        SignalWatch watch(&sender, &Repeater::fired);
        QTimer::singleShot(0, &sender, [&sender] {
            for (int i = 0; i < 5; ++i)
                Q_EMIT sender.fired();
        });
        const bool ok = co_await watch.wait(2s);
        ++resumed;
        co_return ok;
    };
    EXPECT_TRUE(runTask(waiter()));
    for (int i = 0; i < 5; ++i)
        Q_EMIT sender.fired();
    spinFor(20ms);
    EXPECT_EQ(resumed, 1);
}

TEST(SignalWatch, AnEmissionBeforeTheWaitCountsAndTheSendersEndEndsTheWait) {
    Repeater sender;
    SignalWatch early(&sender, &Repeater::fired);
    Q_EMIT sender.fired();
    EXPECT_TRUE(early.fired());
    EXPECT_TRUE(runTask(early.wait(10ms)));

    auto doomed = std::make_unique<Repeater>();
    SignalWatch gone(doomed.get(), &Repeater::fired);
    QTimer::singleShot(5, [&doomed] { doomed.reset(); });
    EXPECT_TRUE(runTask(gone.wait(2s)));
}

TEST(SleepFor, PausesAtLeastItsTimeAndNeverResumesTwice) {
    int resumed = 0;
    auto sleeper = [&]() -> QCoro::Task<void> {
        co_await keldra::sleepFor(20ms);
        ++resumed;
    };
    const auto start = std::chrono::steady_clock::now();
    runTask(sleeper());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 19ms);
    spinFor(30ms);
    EXPECT_EQ(resumed, 1);
}

} // namespace

#include "test_completion.moc"
