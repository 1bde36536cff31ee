// keldra serve with 32 slaves on one link paced at 9600 baud and a real mosquitto on 127.0.0.1:
// how long from a reply decoded to its state at a subscriber, and the gateway's resident memory
// and processor share over the run. The latency is measured from the state's own "time" (the
// moment the gateway took the reply off the wire and decoded it) to the moment mosquitto_sub
// received the state (its %U timestamp), both on this machine's clock: the gateway's own work,
// the broker's hand-over and the subscriber's read, not the frame's wire time.
// Usage: bench_serve [SECONDS]   (default 60; scripts/bench's full run gives 600)
#include "bench_report.h"
#include "mosquitto_broker.h"
#include "sim_process.h"
#include "cli_run.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace keldra::test;

namespace {

// utime + stime in seconds, and VmRSS in MB, of a process.
std::pair<double, double> usage(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    double cpu = 0;
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        cpu = (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    double rss = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return {cpu, rss};
}

void spin(int ms) {
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + ms;
    while (QDateTime::currentMSecsSinceEpoch() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    const QStringList models{QStringLiteral("Keldra 4410"), QStringLiteral("TiQ 260"), QStringLiteral("VM 140"),
                             QStringLiteral("RCX 3050")};
    QStringList devices;
    for (int slave = 1; slave <= 32; ++slave)
        devices << models[slave % models.size()] + QStringLiteral("@%1").arg(slave);
    SimProcess sim;
    if (!sim.startSite(devices, {QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--pace")})) {
        std::fprintf(stderr, "keldra-sim: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto: %s\n", qPrintable(broker.errorText()));
        return 1;
    }
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("bench.conf"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write("site = bench\nport = " + sim.linkPath().toUtf8() + "\nslaves = 1-32\nbroker = 127.0.0.1\n"
               "broker-port = " + QByteArray::number(broker.port()) + "\n");
    file.close();

    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                 QString::number(broker.port()), QStringLiteral("-t"),
                                                 QStringLiteral("keldra/bench/+/state"), QStringLiteral("-F"),
                                                 QStringLiteral("%U %p")});
    sub.waitForStarted();
    QProcess gateway;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    gateway.setProcessEnvironment(env);
    gateway.start(keldraPath(), {QStringLiteral("serve"), QStringLiteral("--config"), config});
    gateway.waitForStarted();
    spin(15000); // detection of 32 slaves at 9600 baud; not counted
    const auto [cpu0, rss0] = usage(gateway.processId());
    sub.readAllStandardOutput();
    QList<double> latencies;
    QByteArray buffer;
    double rssMax = rss0;
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + qint64(seconds) * 1000;
    while (QDateTime::currentMSecsSinceEpoch() < end) {
        spin(1000);
        rssMax = std::max(rssMax, usage(gateway.processId()).second);
        buffer += sub.readAllStandardOutput();
        qsizetype nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(nl);
            buffer.remove(0, nl + 1);
            const qsizetype space = line.indexOf(' ');
            const double received = line.left(space).toDouble() * 1000.0;
            const auto json = nlohmann::json::parse(line.mid(space + 1).toStdString(), nullptr, false);
            if (json.is_discarded() || !json.contains("time") || json["online"] != true)
                continue;
            const QDateTime t = QDateTime::fromString(QString::fromStdString(json["time"]), Qt::ISODateWithMs);
            latencies.append(received - double(t.toMSecsSinceEpoch()));
        }
    }
    const auto [cpu1, rss1] = usage(gateway.processId());
    gateway.terminate();
    gateway.waitForFinished(10000);
    sub.kill();
    sub.waitForFinished();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies.isEmpty() ? 0.0 : latencies[qsizetype(q * (latencies.size() - 1))]; };
    const double share = 100.0 * (cpu1 - cpu0) / seconds;
    std::printf("keldra serve, 32 slaves at 9600 baud (paced), %d s measured after 15 s of start\n", seconds);
    std::printf("  states received: %lld; reply decoded -> state at subscriber: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                static_cast<long long>(latencies.size()), at(0.5), at(0.99), at(1.0));
    std::printf("  resident memory: %.1f MB at start of the run, %.1f MB at its end, %.1f MB at most\n", rss0, rss1, rssMax);
    std::printf("  processor: %.2f s in %d s = %.2f %% of one core\n", cpu1 - cpu0, seconds, share);
    keldra::bench::row("serve: reply -> state p99", at(0.99), 20, "ms", "<= 20 ms");
    keldra::bench::row("serve: resident memory", rssMax, 30, "MB", "< 30 MB");
    keldra::bench::row("serve: processor share", share, 2, "%", "< 2 %");
    return 0;
}
