// The simulated devices' register maps as a master that is not ours (libmodbus) sees them:
// identity, valid values everywhere, gaps, write checks, resolution, coils, scanner channels,
// meter floats, counters and the moving plant.

#include "sim_client.h"
#include "sim_process.h"

#include "catalogue/register_metadata.h"

#include <QElapsedTimer>
#include <QMap>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace keldra::test {
namespace {

const QString meter = QStringLiteral("EMT-610");

// Scanners differ from the other models in two ways that matter here: the revision is in register
// 0, and their process values are left out of the validity check.
bool isScanner(const QString &model) { return model.startsWith(QStringLiteral("KD-SC")); }

// The display value of one raw unit. Temperatures follow the device's resolution (0.1 or 1),
// fixed01 stays at 0.1 whatever the resolution, and the other scales count in whole units.
double stepOf(const ParamDef &def, double tempStep) {
    return def.scale == ScaleRule::temp ? tempStep : def.scale == ScaleRule::fixed01 ? 0.1 : 1.0;
}

// Empty when the words are a value the definition allows, else what is wrong.
QString problemWith(const ParamDef &def, const std::vector<quint16> &words, double tempStep) {
    // The margin absorbs binary rounding: 3 * 0.1 is slightly more than 0.3 and would otherwise
    // fail a maximum of 0.3.
    const auto inRange = [&def](double x) { return x >= def.min - 1e-6 && x <= def.max + 1e-6; };
    if (def.encoding == RegEncoding::floatInverse) {
        // Callers start the meter without --float-order, so this also fixes wordSwapped as the
        // default order.
        const double x = decodeFloat32(words[0], words[1], FloatOrder::wordSwapped);
        return std::isfinite(x) && inRange(x) ? QString() : QStringLiteral("float %1").arg(x);
    }
    if (def.encoding != RegEncoding::u16) {
        // decodeWords may return no value, which counts as a problem. A negative counter is one
        // too, even where the definition's minimum would let it through.
        const auto x = def.decodeWords(QList<quint16>(words.begin(), words.end()), FloatOrder::wordSwapped, tempStep);
        return x && inRange(*x) && *x >= 0 ? QString() : QStringLiteral("counter out of range");
    }
    const double step = stepOf(def, tempStep);
    // The definition's range decides whether the word is signed, with signed tried first. Raw
    // 65036 at step 0.1 is -50.0 and fits a range from -50 to 150. Raw 40000 in 0..65535 is -25536
    // as signed, which does not fit, so it is taken as 40000.
    const double asSigned = static_cast<qint16>(words[0]) * step;
    const double asUnsigned = words[0] * step;
    const double value = inRange(asSigned) ? asSigned : asUnsigned;
    if (!inRange(value))
        return QStringLiteral("raw %1 outside %2..%3").arg(words[0]).arg(def.min).arg(def.max);
    // A register whose every value is labelled holds one of them. Labels on a few values of a wider
    // range ({0 "Disable"} on an address) are notes, not the only values allowed.
    if (def.isChoice() && !def.optionFor(value))
        return QStringLiteral("%1 has no label").arg(value);
    return {};
}

// Holds one simulator and one libmodbus client at a time. client is declared after sim and so is
// destroyed before it, which closes the link while the process still exists; keep that order.
class SimRegisters : public ::testing::Test {
protected:
    // Call as ASSERT_TRUE(startSim(...)): nothing below works without the device.
    bool startSim(const QString &model, const QStringList &extra = {}) {
        // A test may call this repeatedly to change models. The old client goes before its
        // simulator is replaced, for the same reason as at destruction.
        client.reset();
        sim = std::make_unique<SimProcess>();
        if (!sim->start(QStringList{QStringLiteral("--model"), model} + extra)) {
            ADD_FAILURE() << sim->errorText().toStdString();
            return false;
        }
        client = std::make_unique<SimClient>(sim->linkPath());
        return client->isOpen();
    }
    // A failed read is recorded and gives 0, and the test goes on. A check that expects 0
    // therefore cannot pass unnoticed on a read error, since the test has already failed.
    quint16 holding(int address) {
        const WordsResult r = client->readHolding(address);
        EXPECT_EQ(r.error, 0) << "reading " << address << ": " << modbus_strerror(r.error);
        return r.error == 0 ? r.words[0] : 0;
    }
    // Takes the coil number, counted from 1, while writeCoil takes the address, counted from 0:
    // writeCoil(6, ...) is checked with coil(7).
    bool coil(int number) {
        const BitsResult r = client->readCoils(number - 1, 1);
        EXPECT_EQ(r.error, 0) << modbus_strerror(r.error);
        return r.error == 0 && r.bits[0];
    }
    // Speaks to the simulator process itself and not over Modbus, so it can do what a master may
    // not, such as raising a fault or setting a process value.
    std::string command(const QString &line) { return sim->command(line).toStdString(); }

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SimClient> client;
};

TEST_F(SimRegisters, everyModelAnswersItsDetectionCodeAndRevision) {
    for (const QString &model : builtinModelKeys()) {
        SCOPED_TRACE(model.toStdString());
        ASSERT_TRUE(startSim(model));
        const quint16 code = holding(2);
        // What the product's detection makes of the code is the model we asked for.
        EXPECT_EQ(builtinModelForCode(code), model);
        for (const DetectionEntry &entry : builtinDetectionTable()) {
            // A model may be listed with several codes; the simulator has to answer with the first
            // of them.
            if (entry.model == model) {
                EXPECT_EQ(code, entry.codes.first());
            }
        }
        const int revisionRegister = isScanner(model) ? 0 : 1;
        EXPECT_GT(holding(revisionRegister), 0);
    }
}

TEST_F(SimRegisters, everyDefinitionOfEveryModelHoldsAValidValue) {
    for (const QString &model : builtinModelKeys()) {
        SCOPED_TRACE(model.toStdString());
        ASSERT_TRUE(startSim(model));
        // Display values by parameter code, gathered over the whole model before the dependent
        // limits are checked, because a definition may depend on one that comes later in the list.
        QMap<QString, double> valueOfCode;
        for (const ParamDef &def : builtinParamsFor(model)) {
            // Process values are live inputs: one channel is deliberately open (see below).
            if (isScanner(model) && def.code.startsWith(QStringLiteral("PV")))
                continue;
            const WordsResult r = def.space == RegSpace::input ? client->readInput(def.addr, def.words())
                                                               : client->readHolding(def.addr, def.words());
            ASSERT_EQ(r.error, 0) << def.code.toStdString() << " at " << def.addr << ": " << modbus_strerror(r.error);
            // Compared as text, not as a bool, so that a failure prints what is wrong with the
            // value.
            EXPECT_EQ(problemWith(def, r.words, 0.1).toStdString(), "") << def.code.toStdString() << " at " << def.addr;
            // Only single holding registers are collected; valueOf below returns nothing for any
            // other code.
            if (def.space == RegSpace::holding && def.words() == 1)
                valueOfCode[def.code] = def.rawToDisplay(r.words[0], 0.1);
        }
        // Limits that follow other settings, and meanings chosen by a gate, hold as well.
        const ParamDef::ValueOfCode valueOf = [&valueOfCode](const QString &code) -> std::optional<double> {
            return valueOfCode.contains(code) ? std::optional(valueOfCode[code]) : std::nullopt;
        };
        for (const ParamDef &def : builtinParamsFor(model)) {
            if (!def.alt && !def.minDep && !def.maxDep)
                continue;
            // The order matters: the gate's value first picks which meaning of the register
            // applies, and only then are that meaning's limits narrowed by the settings they
            // follow.
            const ParamDef inForce = (def.alt ? def.effective(valueOf(def.alt->gate)) : def).narrowed(valueOf);
            const double value = valueOfCode.value(def.code);
            EXPECT_TRUE(value >= inForce.min - 1e-6 && value <= inForce.max + 1e-6)
                << def.code.toStdString() << " = " << value << " outside " << inForce.min << ".." << inForce.max;
        }
    }
}

// One read and whether it is answered. A read is answered in full or refused in full, so a single
// missing address inside the span makes answered false.
struct GapCase {
    const char *model;
    char space; // 'h' holding, 'i' input, 'c' coils
    int address;
    int count;
    bool answered;
};

TEST_F(SimRegisters, aReadThatTouchesAnAddressOutsideTheMapIsRefusedWithException2) {
    // Cases for one model stand together because a change of model restarts the simulator. The
    // spans probe both sides of an edge: on the meter, 31 registers from 86 end at 116 and are
    // answered, while 32 reach 117 and are refused. Both scanner reads ask for 125 registers, the
    // most Modbus allows in one request, so only the addresses can be the reason for a refusal.
    const GapCase cases[] = {
        {"Keldra 4410", 'h', 55, 1, true},   {"Keldra 4410", 'h', 57, 1, true},
        {"Keldra 4410", 'h', 55, 3, false},  // 56 is not in the map
        {"Keldra 4410", 'h', 0, 1, false},   {"Keldra 4410", 'h', 77, 2, false}, // past the end
        {"Keldra 4410", 'c', 1, 5, true},    // coils 2..6, coil 5 included
        {"Keldra 4410", 'c', 0, 6, false},   {"Keldra 4410", 'i', 0, 1, false},
        {"RCX 3050", 'c', 0, 7, true},       {"RCX 3050", 'c', 0, 8, false},
        {"EMT-610", 'i', 0, 58, true},       {"EMT-610", 'i', 86, 31, true},
        {"EMT-610", 'i', 86, 32, false},     {"EMT-610", 'h', 22, 2, false},
        {"KD-SCU-08", 'h', 5, 125, false},   {"KD-SCU-08", 'h', 0, 125, true},
        {"KD-SCU-08", 'c', 0, 1, false},
    };
    QString running;
    for (const GapCase &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.space + " " + std::to_string(c.address) + "+" + std::to_string(c.count));
        if (running != QLatin1String(c.model)) {
            ASSERT_TRUE(startSim(QLatin1String(c.model)));
            running = QLatin1String(c.model);
        }
        const int error = c.space == 'h'   ? client->readHolding(c.address, c.count).error
                          : c.space == 'i' ? client->readInput(c.address, c.count).error
                                           : client->readCoils(c.address, c.count).error;
        // EMBXILADD is the errno libmodbus gives for exception 2, illegal data address.
        EXPECT_EQ(error, c.answered ? 0 : EMBXILADD) << modbus_strerror(error);
    }
}

// raw is an int so that the table can show negative values as such; the test casts it to the
// 16-bit word that goes on the wire.
struct WriteCase {
    const char *model;
    int address;
    int raw;
    int expected; // 0 or libmodbus's errno
};

TEST_F(SimRegisters, writesAreCheckedAgainstTheDefinitionAndReadBack) {
    const WriteCase cases[] = {
        {"Keldra 4410", 30, 35, 0},              // set point 3.5 °C
        {"Keldra 4410", 30, 1500, 0},            // 150.0, the maximum
        {"Keldra 4410", 30, 1501, EMBXILVAL},
        {"Keldra 4410", 30, -500, 0},            // -50.0, the minimum
        {"Keldra 4410", 30, -501, EMBXILVAL},
        {"Keldra 4410", 35, 5, EMBXILVAL},       // differential 0.5 is below 1
        {"Keldra 4410", 67, 5, EMBXILVAL},       // baud rate code 5 does not exist
        {"Keldra 4410", 67, 4, 0},
        {"Keldra 4410", 1, 200, EMBXILADD},      // read-only revision
        {"Keldra 4410", 5, 20, EMBXILADD},       // live room temperature
        {"Keldra 4410", 56, 0, EMBXILADD},       // not in the map
        {"RCX 3050", 79, 1, 0},                  // differential 0.1
        {"RCX 3050", 79, 0, EMBXILVAL},
        {"EMT-610", 16, 40000, 0},               // 0..65535 is read unsigned
        {"EMT-610", 9, 376, EMBXILVAL},
        {"KD-SCU-08", 29, -200, 0},              // display offset -200
        {"KD-SCU-08", 29, -201, EMBXILVAL},
        {"KD-SCU-08", 69, 100, EMBXILADD},       // process value
    };
    QString running;
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.address) + " := " + std::to_string(c.raw));
        if (running != QLatin1String(c.model)) {
            ASSERT_TRUE(startSim(QLatin1String(c.model)));
            running = QLatin1String(c.model);
        }
        // The old value is needed only where the register can be read. Address 56 is not in the
        // map, so reading it here would itself record a failure.
        const quint16 before = c.expected == EMBXILADD ? 0 : holding(c.address);
        // The cast wraps modulo 65536: -500 is sent as 65036 and must read back as the same word.
        const auto raw = static_cast<quint16>(c.raw);
        const int error = client->writeRegister(c.address, raw);
        EXPECT_EQ(error, c.expected) << modbus_strerror(error);
        if (c.expected == 0) {
            EXPECT_EQ(holding(c.address), raw);
        } else if (c.expected == EMBXILVAL) {
            // A refused value must leave the register as it was, neither stored nor clamped to the
            // limit.
            EXPECT_EQ(holding(c.address), before);
        }
    }
}

// A device that acknowledges a write and keeps its old value, and one whose register goes
// unanswered when read, as the master's write path must meet them.
TEST_F(SimRegisters, keptRegistersAndCoilsAcknowledgeWritesButKeepTheirValuesAndMutedReadsGoUnanswered) {
    ASSERT_TRUE(startSim(QStringLiteral("RCX 3050")));
    const quint16 sp = holding(75);
    const bool light = coil(7);
    ASSERT_EQ(command(QStringLiteral("keep holding 75")), "ok");
    ASSERT_EQ(command(QStringLiteral("keep coil 7")), "ok");
    EXPECT_EQ(client->writeRegister(75, quint16(sp + 5)), 0) << "the echo came back";
    EXPECT_EQ(client->writeCoil(6, !light), 0);
    EXPECT_EQ(holding(75), sp);
    EXPECT_EQ(coil(7), light);
    // A value out of the range is still refused, kept or not.
    EXPECT_EQ(client->writeRegister(75, 1501), EMBXILVAL);
    // Other registers take their writes.
    const quint16 p6 = holding(80);
    ASSERT_EQ(client->writeRegister(80, quint16(p6 == 5 ? 6 : 5)), 0);
    EXPECT_EQ(holding(80), p6 == 5 ? 6 : 5);

    ASSERT_EQ(command(QStringLiteral("keep none")), "ok");
    ASSERT_EQ(client->writeRegister(75, quint16(sp + 5)), 0);
    EXPECT_EQ(holding(75), sp + 5);
    ASSERT_EQ(client->writeCoil(6, !light), 0);
    EXPECT_EQ(coil(7), !light);

    ASSERT_EQ(command(QStringLiteral("mute-reads 75")), "ok");
    client->setTimeout(200);
    EXPECT_EQ(client->readHolding(75).error, ETIMEDOUT);
    EXPECT_EQ(client->readHolding(75, 2).error, ETIMEDOUT) << "a block that holds it";
    EXPECT_EQ(client->readHolding(76).error, 0);
    // Written, though not read back.
    EXPECT_EQ(client->writeRegister(75, sp), 0);
    ASSERT_EQ(command(QStringLiteral("mute-reads none")), "ok");
    EXPECT_EQ(holding(75), sp);
}

TEST_F(SimRegisters, theResolutionSettingRescalesTemperaturesAndTheirLimits) {
    ASSERT_TRUE(startSim(QStringLiteral("Keldra 4410")));
    ASSERT_EQ(client->writeRegister(30, 35), 0); // 3.5 °C
    // Register 4 shows the resolution in force, 0 for tenths and 1 for whole degrees, and has to
    // follow each write to register 74.
    EXPECT_EQ(holding(4), 0);
    ASSERT_EQ(client->writeRegister(74, 1), 0); // whole degrees
    EXPECT_EQ(holding(4), 1);
    EXPECT_EQ(holding(30), 4); // 3.5 rounds away from zero
    // The limit is still 150 degrees, but one raw unit is now a whole degree, so the largest raw
    // value falls from 1500 to 150.
    EXPECT_EQ(client->writeRegister(30, 150), 0);
    EXPECT_EQ(client->writeRegister(30, 151), EMBXILVAL); // 151 °C now
    const auto room = static_cast<qint16>(holding(5));
    EXPECT_GE(room, -10);
    EXPECT_LE(room, 20);
    ASSERT_EQ(client->writeRegister(74, 0), 0);
    // Going back to tenths multiplies the stored 150 by ten; the temperature itself stays the
    // same.
    EXPECT_EQ(holding(30), 1500);
}

TEST_F(SimRegisters, coilsBehaveByTheirKind) {
    ASSERT_TRUE(startSim(QStringLiteral("RCX 3050")));
    // Power (state) starts on; light (state) latches.
    EXPECT_TRUE(coil(1));
    ASSERT_EQ(client->writeCoil(6, true), 0);
    EXPECT_TRUE(coil(7));
    ASSERT_EQ(client->writeCoil(6, false), 0);
    EXPECT_FALSE(coil(7));

    // Temp log reset (actHigh) acts once and reads back off: both logs restart at the room value.
    ASSERT_EQ(client->writeCoil(3, true), 0);
    EXPECT_FALSE(coil(4));
    // The logs are read one after the other while the room temperature keeps moving, so they may
    // differ by one raw unit.
    EXPECT_LE(std::abs(static_cast<qint16>(holding(48)) - static_cast<qint16>(holding(49))), 1);

    // A fault raised by hand: fault reset (actLow) reads on until written off, then clears it.
    ASSERT_EQ(command(QStringLiteral("raise 26 3")), "ok");
    // The command named register 26 and bit 3, and bit 3 is the mask 0x8.
    EXPECT_TRUE(holding(26) & 0x8);
    EXPECT_TRUE(coil(3));
    // Alarm relay mute (actLow) reads on while the alarm relay is energised; off silences it.
    EXPECT_TRUE(coil(2));
    EXPECT_TRUE(holding(22) & 0x80);
    ASSERT_EQ(client->writeCoil(1, false), 0);
    EXPECT_FALSE(coil(2));
    EXPECT_FALSE(holding(22) & 0x80);
    // Silencing the relay leaves the fault itself in place; only the fault reset that follows
    // clears it.
    EXPECT_TRUE(holding(26) & 0x8);
    ASSERT_EQ(client->writeCoil(2, false), 0);
    EXPECT_FALSE(coil(3));
    EXPECT_FALSE(holding(26) & 0x8);

    // Defrost (state) runs the defrost relay while on.
    ASSERT_EQ(client->writeCoil(4, true), 0);
    EXPECT_TRUE(coil(5));
    // Mask 0x20 is bit 5 of register 22, the same bit the cold room test below watches for this
    // model.
    EXPECT_TRUE(holding(22) & 0x20);
    ASSERT_EQ(client->writeCoil(4, false), 0);
    EXPECT_FALSE(coil(5));
    EXPECT_FALSE(holding(22) & 0x20);
}

TEST_F(SimRegisters, aDeviceThatWantsCoilOnValue1RefusesFF00WithException3) {
    ASSERT_TRUE(startSim(QStringLiteral("Keldra 4410")));
    // The request byte by byte: slave 01, function 05 (write one coil), address 0005, value 0001.
    // It is sent raw because libmodbus's own coil write always uses 0xFF00 for on. A refusal
    // answers with the function's top bit set, 05 becoming 85, and then the exception number.
    const QByteArray on0001 = QByteArray::fromHex("01050005" "0001");
    // As the protocol says: only 0xFF00 switches on.
    EXPECT_EQ(client->exchangeRaw(on0001, 1000).left(3), QByteArray::fromHex("018503"));
    // From here the two values change places: 0xFF00 is refused and 0x0001 switches the coil.
    ASSERT_EQ(command(QStringLiteral("coil-on 0x0001")), "ok");
    EXPECT_EQ(client->writeCoil(5, true), EMBXILVAL);
    EXPECT_FALSE(coil(6));
    // The echo of the request, CRC included, is the reply.
    const QByteArray reply = client->exchangeRaw(on0001, 1000);
    EXPECT_EQ(reply.left(6), on0001);
    // Six bytes of request and two of CRC.
    EXPECT_EQ(reply.size(), 8);
    EXPECT_TRUE(coil(6));
    // Off is sent as 0x0000, which the coil-on setting does not affect.
    EXPECT_EQ(client->writeCoil(5, false), 0);
}

struct OrderCase {
    FloatOrder order;
    const char *name;
};

TEST_F(SimRegisters, meterFloatsArriveInTheChosenOrderAndTheFrequencyTellsWhich) {
    const OrderCase cases[] = {{FloatOrder::wordSwapped, "wordSwapped"},
                               {FloatOrder::bigEndian, "bigEndian"},
                               {FloatOrder::byteSwapped, "byteSwapped"},
                               {FloatOrder::reversed, "reversed"}};
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startSim(meter, {QStringLiteral("--float-order"), QLatin1String(c.name)}));
        const WordsResult f = client->readInput(50, 2);
        ASSERT_EQ(f.error, 0);
        // The order search a master runs: the first order that gives 45..65 Hz.
        std::optional<FloatOrder> found;
        // The range can tell the orders apart because a wrong one lands far away. 50.0 is the
        // words 4248 0000; with the words exchanged it is a number close to zero, and with the
        // bytes of each word exchanged it is 198656. The first match is kept, so a second order
        // that also fitted would go unseen unless it came before the right one.
        for (const FloatOrder order : {FloatOrder::wordSwapped, FloatOrder::bigEndian, FloatOrder::byteSwapped,
                                       FloatOrder::reversed}) {
            const double hz = decodeFloat32(f.words[0], f.words[1], order);
            if (!found && hz >= 45 && hz <= 65)
                found = order;
        }
        // If no order fits, found stays empty and differs from every order, so this fails too.
        EXPECT_EQ(found, c.order);
        EXPECT_NEAR(decodeFloat32(f.words[0], f.words[1], c.order), 50.0, 0.1);
        const WordsResult v = client->readInput(0, 2);
        ASSERT_EQ(v.error, 0);
        // A second value at another address shows that the order holds beyond the frequency.
        EXPECT_NEAR(decodeFloat32(v.words[0], v.words[1], c.order), 230, 3);
    }
}

TEST_F(SimRegisters, withInputShiftEveryInputRegisterAnswersOneAddressHigher) {
    ASSERT_TRUE(startSim(meter, {QStringLiteral("--input-shift"), QStringLiteral("1")}));
    // Without the shift the blocks are 0..57 and 86..116. Each moves up by one, which leaves
    // address 0 outside the map.
    EXPECT_EQ(client->readInput(0, 2).error, EMBXILADD);
    EXPECT_EQ(client->readInput(1, 58).error, 0);
    EXPECT_EQ(client->readInput(87, 31).error, 0);
    const WordsResult f = client->readInput(51, 2);
    ASSERT_EQ(f.error, 0);
    EXPECT_NEAR(decodeFloat32(f.words[0], f.words[1], FloatOrder::wordSwapped), 50.0, 0.1);
    // Holding registers do not move.
    EXPECT_EQ(holding(2), 30014);
}

TEST_F(SimRegisters, meterCountersGrowTheRunHourIsHoursAndMinutesAndResetsActOnce) {
    // At speed 3600 one real second is one simulated hour.
    ASSERT_TRUE(startSim(meter, {QStringLiteral("--speed"), QStringLiteral("3600")}));
    const auto totalKwh = [this] {
        // The total is a 64-bit integer spread over four registers, 94 to 97.
        const WordsResult r = client->readInput(94, 4);
        EXPECT_EQ(r.error, 0);
        return r.error ? 0 : decodeInt64({r.words[0], r.words[1], r.words[2], r.words[3]});
    };
    const auto runHour = [this] {
        const WordsResult r = client->readInput(114, 2);
        EXPECT_EQ(r.error, 0);
        return r.error ? 0.0 : decodeFloat32(r.words[0], r.words[1], FloatOrder::wordSwapped);
    };
    const qint64 energyBefore = totalKwh();
    const double hoursBefore = runHour();
    QThread::msleep(1500); // an hour and a half of simulated time
    EXPECT_GT(totalKwh(), energyBefore);
    const double hours = runHour();
    EXPECT_GT(hours, hoursBefore);
    // The two decimals are minutes, not hundredths of an hour: 1.30 is one hour and thirty
    // minutes, so they never pass 59. Rounding is needed because a float holds 0.30 only
    // approximately, and truncation could give 29.
    EXPECT_LE(std::lround((hours - std::floor(hours)) * 100), 59);

    ASSERT_EQ(client->writeRegister(22, 1), 0); // reset run hour
    // The register reads 0 again at once: the 1 is a trigger and is not stored.
    EXPECT_EQ(holding(22), 0);
    // Simulated time runs on between the reset and this read, so the check allows up to an hour
    // instead of asking for exactly 0.
    EXPECT_LT(runHour(), 1.0);
}

TEST_F(SimRegisters, scannerChannelsHaveTypesOneOpenInputOneSaturatedChannelAndAlarmWords) {
    for (const QString &model : {QStringLiteral("KD-SCU-08"), QStringLiteral("KD-SCV-08")}) {
        SCOPED_TRACE(model.toStdString());
        ASSERT_TRUE(startSim(model));
        const WordsResult pv = client->readHolding(69, 8);
        const WordsResult types = client->readHolding(5, 8);
        const WordsResult clip = client->readHolding(13, 8);
        // Joined with OR, the three errors give 0 only if all three reads succeeded.
        ASSERT_EQ(pv.error | types.error | clip.error, 0);
        int open = 0;
        int saturated = 0;
        for (int i = 0; i < 8; ++i) {
            const int value = static_cast<qint16>(pv.words[static_cast<std::size_t>(i)]);
            // The comparisons count as 0 or 1. A process value outside -999..9999 marks an open
            // input, and a clip word from 2 to 4 marks a saturated channel.
            open += value < -999 || value > 9999;
            saturated += clip.words[static_cast<std::size_t>(i)] >= 2 && clip.words[static_cast<std::size_t>(i)] <= 4;
            // Channel i has its type at 5 + i, its clip word at 13 + i and its process value at 69
            // + i.
            const auto typeDef = findParam(model, 5 + i, RegSpace::holding);
            ASSERT_TRUE(typeDef);
            EXPECT_TRUE(typeDef->optionFor(types.words[static_cast<std::size_t>(i)])) << "channel " << i + 1;
        }
        EXPECT_EQ(open, 1);
        EXPECT_EQ(saturated, 1);

        // Channel 1 has a high alarm: its bit in the alarm-1 word follows the process value.
        const quint16 setPoint = holding(77);
        // Set through the simulator because a master's write to a process value is refused. Ten
        // units to either side of the set point keep the value clear of the threshold, and the
        // pause gives the simulator time to update the alarm word.
        ASSERT_EQ(command(QStringLiteral("set holding 69 %1").arg(setPoint + 10)), "ok");
        QThread::msleep(300);
        EXPECT_TRUE(holding(125) & 0x1);
        ASSERT_EQ(command(QStringLiteral("set holding 69 %1").arg(setPoint - 10)), "ok");
        QThread::msleep(300);
        EXPECT_FALSE(holding(125) & 0x1);
    }
}

// Where a model shows its compressor and defrost relays. The bits count from 0, and the registers
// that do not differ in this table's terms come from the hardware profile.
struct PlantCase {
    const char *model;
    int coolBit;       // in the relay word
    int defrostReg;    // -1: the family does not defrost
    int defrostBit;
};

TEST_F(SimRegisters, theColdRoomCyclesTheCompressorDefrostsAndRaisesAndClearsAlarms) {
    const PlantCase cases[] = {{"Keldra 4410", 1, 11, 2}, {"RCX 3050", 0, 22, 5}, {"RCX 1800T", 2, 8, 2},
                               {"TiQ 260", 2, -1, 0},     {"VM 140", 2, -1, 0}};
    for (const PlantCase &c : cases) {
        SCOPED_TRACE(c.model);
        const QString model = QLatin1String(c.model);
        // 400 simulated seconds per real second: a few real seconds cover several cycles, two
        // defrosts and a door opening.
        ASSERT_TRUE(startSim(model, {QStringLiteral("--speed"), QStringLiteral("400")}));
        const HardwareProfile p = hardwareProfileFor(model);
        // Each set gathers the states seen while sampling. Two entries in a set of bool mean that
        // both on and off occurred, in whichever order.
        std::set<bool> cooling, defrosting, alarmed;
        std::set<int> rooms;
        QElapsedTimer timer;
        timer.start();
        // 3.5 real seconds are 1400 simulated ones, and the 20 ms pause is 8 of them, so a state
        // shorter than that can slip between two samples.
        while (timer.elapsed() < 3500) {
            const quint16 relay = holding(p.relayReg);
            // The shift binds tighter than the &, so this takes the single bit coolBit.
            cooling.insert(relay >> c.coolBit & 1);
            if (c.defrostReg >= 0)
                defrosting.insert(holding(c.defrostReg) >> c.defrostBit & 1);
            bool anyFault = false;
            // The first register is wrapped in an optional so that the list has one element type.
            // Registers a model lacks are skipped, and once one is non-zero the rest are not read
            // in that round.
            for (const auto &reg : {std::optional(p.fault1Reg), p.fault2Reg, p.fault6Reg, p.fault7Reg, p.fault8Reg, p.fault9Reg})
                anyFault = anyFault || (reg && holding(*reg) != 0);
            alarmed.insert(anyFault);
            const int room = static_cast<qint16>(holding(p.roomReg));
            EXPECT_GE(room, -100);
            EXPECT_LE(room, 250);
            rooms.insert(room);
            QThread::msleep(20);
        }
        EXPECT_EQ(cooling.size(), 2u) << "the compressor switched on and off";
        if (c.defrostReg >= 0) {
            EXPECT_EQ(defrosting.size(), 2u) << "a defrost started and ended";
        }
        EXPECT_EQ(alarmed.size(), 2u) << "a fault was raised and cleared";
        EXPECT_GT(rooms.size(), 5u) << "the temperature moved";
    }
}

} // namespace
} // namespace keldra::test
