// The whole site on one bus: 32 simulated devices of mixed models on one link (keldra-sim with a
// --device for each, paced at 9600 baud so that every frame takes its time on the line), slave 1
// polled in full and the other 31 kept current by the site monitor.
//  1. An overview round (every watched slave refreshed once) against the wire time of the frames
//     sent and answered meanwhile, a request's 3.5 characters of silence included: goal ≤ 1.1. The
//     round is also each slave's refresh period.
//  2. The active device's poll period meanwhile: goal ≤ its 3 s + one overview transaction.
//  3. Four of the 32 dead: how much the round grows, averaged over a back-off period (each dead
//     slave is asked once per minute and costs a reply limit and the grace time).
// Usage: bench_site_overview [seconds of the dead-slave run, default 65]
#include "bench_report.h"
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "sim_process.h"
#include "site/site_monitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace keldra;
using namespace std::chrono_literals;

namespace {

constexpr int baud = 9600;
constexpr double charSeconds = 10.0 / baud; // 8 data bits, a start and a stop bit

const QStringList models{QStringLiteral("RCX 3050"),  QStringLiteral("Keldra 4410"), QStringLiteral("RCX 1800T"),
                         QStringLiteral("TiQ 260"),   QStringLiteral("VM 140"),      QStringLiteral("KD-SCU-08"),
                         QStringLiteral("EMT-610")};

// The frames' own time on the line: every byte, and the silence of 3.5 characters that ends each
// request (a reply's end the master knows from its length).
double wireSeconds(const WireCounts &a, const WireCounts &b) {
    const double bytes = double(b.sentBytes - a.sentBytes + b.receivedBytes - a.receivedBytes);
    return bytes * charSeconds + double(b.requests - a.requests) * 3.5 * charSeconds;
}

struct RoundFigures {
    QList<double> rounds;       // seconds
    QList<double> ratios;       // round / wire time
    QList<double> cyclePeriods; // seconds between two ends of the active device's cycles
};

// Runs the site for `measured` rounds after `warmup` rounds (detection, the first misses).
RoundFigures runSite(const QList<int> &live, const QList<int> &site, int warmup, int measured,
                     std::chrono::milliseconds window = 0ms) {
    QStringList args{QStringLiteral("--pace"), QStringLiteral("--baud"), QString::number(baud)};
    for (int slave : live)
        args << QStringLiteral("--device") << models.at((slave - 1) % models.size()) + u'@' + QString::number(slave);
    test::SimProcess sim;
    RoundFigures figures;
    if (!sim.start(args, 30000)) {
        std::printf("keldra-sim: %s\n", qPrintable(sim.errorText()));
        return figures;
    }
    ControllerRegistry registry;
    ModbusService service(registry);
    SiteMonitor monitor(service);
    if (!test::runTask(service.connect(SerialDeviceInfo::desktop(sim.linkPath())), 60s)) {
        std::printf("could not connect: %s\n", qPrintable(service.status()));
        return figures;
    }
    for (int slave : site) {
        if (slave != 1)
            monitor.addSlave(slave);
    }
    QElapsedTimer clock;
    clock.start();
    std::optional<double> lastCycle;
    QObject::connect(&service, &ModbusService::pollCycleFinished, [&] {
        const double now = clock.elapsed() / 1000.0;
        if (monitor.rounds() >= warmup && lastCycle)
            figures.cyclePeriods << now - *lastCycle;
        lastCycle = now;
    });
    std::optional<std::pair<double, WireCounts>> roundStart;
    std::optional<qint64> measuring; // since when, in ms of the clock
    QObject::connect(&monitor, &SiteMonitor::roundFinished, [&](int round) {
        const double now = clock.elapsed() / 1000.0;
        if (round == warmup)
            measuring = clock.elapsed();
        if (round > warmup && roundStart) {
            figures.rounds << now - roundStart->first;
            figures.ratios << (now - roundStart->first) / wireSeconds(roundStart->second, service.wireCounts());
        }
        roundStart = std::pair{now, service.wireCounts()};
    });
    const int until = warmup + measured;
    const auto done = [&] {
        return window > 0ms ? measuring && clock.elapsed() - *measuring >= window.count() : monitor.rounds() >= until;
    };
    test::spinUntil(done, std::chrono::minutes(5));
    test::runTask(service.disconnect());
    sim.stop();
    return figures;
}

double mean(const QList<double> &v) { return v.isEmpty() ? 0 : std::accumulate(v.cbegin(), v.cend(), 0.0) / v.size(); }
double largest(const QList<double> &v) { return v.isEmpty() ? 0 : *std::max_element(v.cbegin(), v.cend()); }

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int deadSeconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 65;
    QList<int> all(32);
    std::iota(all.begin(), all.end(), 1);

    // 1 and 2: all 32 answer.
    const RoundFigures full = runSite(all, all, 1, 5);
    if (full.rounds.isEmpty())
        return 1;
    // The longest overview transaction: the meter's float block of 58 registers.
    const double longest = (8 + 5 + 2 * 58 + 7) * charSeconds;
    std::printf("32 slaves at %d baud, slave 1 polled in full every 3 s, 31 watched\n", baud);
    std::printf("  overview round (each slave refreshed once): mean %.2f s, longest %.2f s over %d rounds\n",
                mean(full.rounds), largest(full.rounds), int(full.rounds.size()));
    std::printf("  round / wire time of its frames: mean %.3f, worst %.3f (goal <= 1.1)\n", mean(full.ratios),
                largest(full.ratios));
    std::printf("  refresh period per watched slave: %.2f s\n", mean(full.rounds));
    std::printf("  active device's poll period: mean %.3f s, longest %.3f s (bound 3 s + %.3f s)\n",
                mean(full.cyclePeriods), largest(full.cyclePeriods), longest);

    // 3: four dead among 32 (nothing at 29-32), over about one back-off period.
    QList<int> live = all.mid(0, 28);
    const RoundFigures dead = runSite(live, all, 3, 0, std::chrono::seconds(deadSeconds));
    const RoundFigures liveOnly = runSite(live, live, 1, 5);
    const double growth = mean(dead.rounds) - mean(liveOnly.rounds);
    // Each dead slave: one ask a minute, a reply limit and the grace time.
    const double share = 4 * (0.7 + 0.25) * mean(liveOnly.rounds) / 60.0;
    std::printf("four dead among 32 (%d s after their first two misses):\n", deadSeconds);
    std::printf("  round with 28 live only: %.2f s; with the 4 dead too: %.2f s over %d rounds; growth %.3f s\n",
                mean(liveOnly.rounds), mean(dead.rounds), int(dead.rounds.size()), growth);
    std::printf("  their back-off share (4 x 0.95 s a minute, per round): %.3f s\n", share);

    keldra::bench::row("site round of 32 / wire time", mean(full.rounds), mean(full.rounds) / mean(full.ratios), "s",
                       "<= 1.1");
    keldra::bench::row("site: refresh period per slave (32)", mean(full.rounds), mean(full.rounds), "s", "(figure)");
    keldra::bench::row("site: active poll period, 31 watched", largest(full.cyclePeriods), 3.0 + longest, "s", "<= 1.0");
    keldra::bench::row("site: round growth, 4 dead of 32", std::max(0.0, growth), share, "s", "<= 1.0 (back-off share)");
    return 0;
}
