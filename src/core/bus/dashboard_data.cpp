/*
 * Keeps the live state consistent: a new model key refreshes the spec of every channel, and
 * clearing drops the readings but not what identifies the device. The constructor runs the same
 * path as a later model change, so the channels exist from the start.
 */
#include "bus/dashboard_data.h"

namespace keldra {

std::optional<double> MeterReadings::operator[](int addr) const {
    const auto it = values.constFind(addr);
    // A register that was never read gives nothing rather than zero.
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

void MeterReadings::clear() {
    values.clear();
    counterWords.clear();
    runHourAddress.reset();
}

DashboardData::DashboardData() { setModel(model); }

ScannerSpec DashboardData::scannerSpec() const { return scannerSpecFor(model).value_or(universalScannerSpec()); }

void DashboardData::setModel(const QString &key) {
    model = key;
    const ScannerSpec spec = scannerSpec();
    // Existing channels are kept with their readings; just their spec changes.
    if (channels.size() != scannerChannelCount) {
        channels.clear();
        for (int n = 1; n <= scannerChannelCount; ++n) {
            ScannerChannel channel;
            channel.number = n;
            channels.append(channel);
        }
    }
    for (ScannerChannel &channel : channels)
        channel.spec = spec;
}

void DashboardData::clearValues() {
    DashboardData fresh;
    fresh.model = model;
    fresh.tempScale = tempScale;
    // The copied channels bring number and spec along, so setModel is not needed here.
    fresh.channels = channels;
    for (ScannerChannel &channel : fresh.channels) {
        channel.inputType.reset();
        channel.clipStatus.reset();
        channel.resolution.reset();
        channel.processValue.reset();
        channel.alarm1 = false;
        channel.alarm2 = false;
    }
    *this = std::move(fresh);
}

} // namespace keldra
