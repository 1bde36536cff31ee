/*
 * Draws chances, whole numbers and noise bytes from one seeded generator, so the order of calls
 * decides every later result.
 */
#include "fault_dice.h"

namespace keldra::sim {

bool FaultDice::roll(double p) {
    // A rate of zero takes no number from the generator, so a disabled fault does not shift the
    // sequence.
    if (p <= 0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(_random) < p;
}

int FaultDice::between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(_random); }

QByteArray FaultDice::noiseBurst() {
    QByteArray burst(between(1, 16), '\0');
    for (char &byte : burst)
        byte = static_cast<char>(between(0, 255));
    return burst;
}

QString ratesText(const FaultRates &rates) {
    return QStringLiteral("drop=%1 corrupt=%2 noise=%3 delay=%4 delay-max=%5 deaf=%6")
        .arg(rates.drop)
        .arg(rates.corrupt)
        .arg(rates.noise)
        .arg(rates.delay)
        .arg(rates.delayMaxMs)
        .arg(rates.deaf);
}

} // namespace keldra::sim
