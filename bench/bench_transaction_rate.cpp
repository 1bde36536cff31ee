// Transaction rate of the bus queue against a libmodbus slave on a pseudo-terminal, next to
// the same reads made by libmodbus's own blocking master loop on an identical link.
// Usage: bench_transaction_rate [N] [runs]   (default 2000 reads each, 1 run; the median ratio of
// the runs is reported)
#include "bench_report.h"
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "bus/modbus_service.h"
#include "modbus_test_slave.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <modbus.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace keldra;

namespace {

QCoro::Task<int> readThroughQueue(ModbusService &service, int n) {
    int ok = 0;
    for (int i = 0; i < n; ++i) {
        const auto r = co_await service._transact(ModbusRtu::readHoldingRegisters(1, i % 100, 1), 3);
        ok += r.words.size() == 1;
    }
    co_return ok;
}

double queueRate(int n) {
    test::ModbusTestSlave slave;
    if (!slave.isReady())
        qFatal("no slave");
    ControllerRegistry registry;
    ModbusService service(registry);
    service.setContinuousRead(false);
    if (!test::runTask(service.connect(SerialDeviceInfo::desktop(slave.path()))))
        qFatal("connect failed");
    QElapsedTimer clock;
    clock.start();
    const int ok = test::runTask(readThroughQueue(service, n), std::chrono::minutes(5));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    test::runTask(service.disconnect());
    if (ok != n)
        qFatal("queue: %d of %d reads failed", n - ok, n);
    return n / seconds;
}

double libmodbusRate(int n) {
    test::ModbusTestSlave slave;
    if (!slave.isReady())
        qFatal("no slave");
    const QByteArray path = slave.path().toLocal8Bit();
    modbus_t *ctx = modbus_new_rtu(path.constData(), 9600, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) != 0)
        qFatal("libmodbus master could not open the link");
    modbus_set_response_timeout(ctx, 0, 700000);
    uint16_t value = 0;
    QElapsedTimer clock;
    clock.start();
    int ok = 0;
    for (int i = 0; i < n; ++i)
        ok += modbus_read_registers(ctx, i % 100, 1, &value) == 1;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    modbus_close(ctx);
    modbus_free(ctx);
    if (ok != n)
        qFatal("libmodbus: %d of %d reads failed", n - ok, n);
    return n / seconds;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    // Alternating runs, so that a change of the machine's load falls on both sides alike.
    std::vector<double> ratios, ourRates, theirRates;
    for (int run = 0; run < runs; ++run) {
        const double ours = queueRate(n);
        const double theirs = libmodbusRate(n);
        ourRates.push_back(ours);
        theirRates.push_back(theirs);
        ratios.push_back(ours / theirs);
        std::printf("run %d: queue %9.1f/s, libmodbus %9.1f/s, ratio %.3f\n", run + 1, ours, theirs, ours / theirs);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("reads: %d each, pseudo-terminal link, libmodbus slave; median of %d runs\n", n, runs);
    std::printf("queue (_transact):          %9.1f transactions/s\n", median(ourRates));
    std::printf("libmodbus blocking master:  %9.1f transactions/s\n", median(theirRates));
    std::printf("ratio queue/libmodbus:      %9.3f\n", median(ratios));
    // The row carries the median ratio; its two rates are the medians of each side.
    bench::row("transactions through the queue", median(ratios) * median(theirRates), median(theirRates), "tr/s",
               ">= 1.0 (libmodbus)");
    return 0;
}
