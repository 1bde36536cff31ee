/*
 * Turns one poll of a slave into a history sample whose values line up by position with a channel
 * list derived from the same data. historySample puts the list from historyChannels into the key,
 * then appends values along the same branches: meter, scanner, probe models, other controllers.
 * The two functions share that order only by convention, so a channel added, dropped or moved in
 * one has to change in the other too.
 */
#include "recording/live_samples.h"

namespace keldra {

namespace {

constexpr QStringView tiq260 = u"TiQ 260";
constexpr QStringView vm140 = u"VM 140";

bool probeFamily(const DashboardData &d) { return d.model == tiq260 || d.model == vm140; }

HistoryChannel value(const QString &name, int decimals) { return {name, decimals, HistoryChannel::Kind::value}; }
HistoryChannel word(const QString &name) { return {name, 0, HistoryChannel::Kind::word}; }

// Absent, NaN and infinite readings all become missingValue(), so the list keeps its length and
// later channels keep their positions.
double orMissing(std::optional<double> v) { return v && std::isfinite(*v) ? *v : missingValue(); }

} // namespace

QList<HistoryChannel> historyChannels(const DashboardData &d) {
    QList<HistoryChannel> channels;
    if (d.isMeter()) {
        channels << value(QStringLiteral("power"), 2) << value(QStringLiteral("energy"), 1)
                 << value(QStringLiteral("voltage 1"), 1) << value(QStringLiteral("voltage 2"), 1)
                 << value(QStringLiteral("voltage 3"), 1);
        return channels;
    }
    if (d.isScanner()) {
        // Each channel at the resolution its input is set to: another resolution is another series.
        for (const ScannerChannel &channel : d.channels)
            channels << value(QStringLiteral("channel %1").arg(channel.number), channel.decimals());
        return channels;
    }
    // Temperatures are kept in tenths whatever the controller's resolution: whole degrees are
    // exact in tenths, and the series stays one when the resolution is changed.
    channels << value(QStringLiteral("air"), 1);
    if (probeFamily(d)) {
        // With air before the probes and three channels after them, a TiQ 260 has 8 channels and a
        // VM 140 has 7; other controllers have 5.
        const int probes = d.model == tiq260 ? 4 : 3;
        for (int i = 1; i <= probes; ++i)
            channels << value(QStringLiteral("probe %1").arg(i), 1);
    } else {
        channels << value(QStringLiteral("evaporator"), 1);
    }
    channels << value(QStringLiteral("set point"), 1) << word(QStringLiteral("relays")) << word(QStringLiteral("alarms"));
    return channels;
}

HistorySample historySample(const QString &site, int slave, const DashboardData &d, qint64 time, bool answered) {
    HistorySample sample;
    sample.key = {site, slave, d.model, historyChannels(d)};
    sample.time = time;
    if (!answered) {
        // The key is still built from d, so an unanswered poll belongs to the same series and
        // carries one missing value per channel.
        sample.values = QList<double>(sample.key.channels.size(), missingValue());
        return sample;
    }
    QList<double> &v = sample.values;
    if (d.isMeter()) {
        v << orMissing(d.meter.totalKw()) << orMissing(d.meter.totalKwh()) << orMissing(d.meter.v1n())
          << orMissing(d.meter.v2n()) << orMissing(d.meter.v3n());
        return sample;
    }
    if (d.isScanner()) {
        for (const ScannerChannel &channel : d.channels)
            v << orMissing(channel.value());
        return sample;
    }
    v << orMissing(d.roomTemp);
    if (probeFamily(d)) {
        v << orMissing(d.probe1Temp) << orMissing(d.probe2Temp) << orMissing(d.probe3Temp);
        if (d.model == tiq260)
            v << orMissing(d.probe4Temp);
    } else {
        v << orMissing(d.coilTemp);
    }
    // The two words skip orMissing: once the slave has answered they are stored as they stand, and
    // a 0 means that no bit is set.
    v << orMissing(d.setpoint) << double(d.relayBits) << double(d.faultWord1);
    return sample;
}

} // namespace keldra
