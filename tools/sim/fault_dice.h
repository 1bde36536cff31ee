#pragma once
// Faults by chance, for long runs against a line that misbehaves now and then: each reply is
// dropped, corrupted, given a burst of noise or held back with its own probability, and each
// request may go unheard. The dice are
// seeded, so a run that found something can be run again the same way (as far as the master's
// timing repeats).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <random>

namespace keldra::sim {

struct FaultRates {
    double drop = 0;      // the reply is withheld
    double corrupt = 0;   // one bit of the reply is flipped
    double noise = 0;     // 1-16 random bytes come ahead of the reply or after it
    double delay = 0;     // the reply is held back 0..delayMaxMs
    int delayMaxMs = 700; // the master's time limit for a read reply
    double deaf = 0;      // the request never reaches the device (noise on the line towards it):
                          // nothing is read or written, no reply comes

    bool any() const { return drop > 0 || corrupt > 0 || noise > 0 || delay > 0 || deaf > 0; }
};

struct DiceStats {
    long dropped = 0;
    long corrupted = 0;
    long noisy = 0;
    long delayed = 0;
    long unheard = 0;
};

class FaultDice {
public:
    explicit FaultDice(std::uint64_t seed = 1) : _random(seed) {}
    void reseed(std::uint64_t seed) { _random.seed(seed); }

    // True with probability p (0..1).
    bool roll(double p);
    // A whole number from lo to hi, both included.
    int between(int lo, int hi);
    // A burst of 1-16 bytes of any value.
    QByteArray noiseBurst();

private:
    std::mt19937_64 _random;
};

// "drop=0.1 corrupt=0.05 noise=0.03 delay=0.1 delay-max=700 deaf=0.02".
QString ratesText(const FaultRates &rates);

} // namespace keldra::sim
