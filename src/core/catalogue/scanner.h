#pragma once
// Rules of the two 8-channel scanners that a plain register definition cannot express: a
// channel's unit, decimal point and range follow its input-type and resolution registers, an
// out-of-range process value means an open input, and the clip status gives the channel's state.

#include "catalogue/register_metadata.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace keldra {

struct DisplayRange {
    double min = 0;
    double max = 0;
    bool operator==(const DisplayRange &) const = default;
};

struct ScannerSpec {
    QString model;
    QList<int> inputTypes;         // in display order
    std::set<int> fahrenheitTypes; // the °F variant of type t is written as t + 256
    std::map<int, DisplayRange> limitsC;
    std::map<int, DisplayRange> limitsF;
    std::map<int, int> fixedResolution; // type -> resolution code that follows from the type
    std::set<int> hiddenResolution;     // types whose resolution register is not shown
    QString inputTypeCaption;

    bool operator==(const ScannerSpec &) const = default;
};

// Offset of the °F variant of an input-type code.
inline constexpr int fahrenheitCodeOffset = 256;
inline constexpr int scannerChannelCount = 8;
// Base input types with a fixed meaning across models.
inline constexpr int currentInputType = 10; // 0-20 mA
inline constexpr int voltageInputType = 11; // 0-10 V

bool isScannerModel(const QString &model);
std::optional<ScannerSpec> scannerSpecFor(const QString &model);
// The "KD-SCU-08" spec, which models without a spec of their own use.
const ScannerSpec &universalScannerSpec();

enum class ChannelState { measuring, skipped, saturatedLow, saturatedHigh, saturatedBoth, unknown };

ChannelState channelStateFor(std::optional<int> clipStatus);

// The live state of one channel, as scanner polling fills it. A plain copyable record.
struct ScannerChannel {
    int number = 1; // 1…8
    ScannerSpec spec = universalScannerSpec();
    std::optional<int> inputType; // raw code, possibly a °F code
    std::optional<int> clipStatus;
    std::optional<int> resolution;   // raw resolution code
    std::optional<int> processValue; // raw 16-bit word
    bool alarm1 = false;
    bool alarm2 = false;

    ChannelState state() const { return channelStateFor(clipStatus); }
    bool saturated() const;
    std::optional<int> effectiveResolution() const;
    QString unit() const;
    bool inputOpen() const;
    // Absent while unread, for a skipped channel and for an open input.
    std::optional<double> value() const;
    int decimals() const;
    // "--", "OPEN" or the value with its decimals.
    QString reading() const;

    bool operator==(const ScannerChannel &) const = default;
};

// The base type of a raw input-type code, or nothing when the model does not offer it.
std::optional<int> scannerSensorType(std::optional<int> code, const ScannerSpec &spec);
bool scannerInputIsFahrenheit(std::optional<int> code, const ScannerSpec &spec);
bool scannerTypeHasFahrenheit(std::optional<int> type, const ScannerSpec &spec);
int scannerInputTypeValue(int type, bool fahrenheit, const ScannerSpec &spec);
// "" for an unknown type, "mA", "V", "°F" or "°C".
QString scannerUnitFor(std::optional<int> code, const ScannerSpec &spec);
std::optional<int> scannerEffectiveResolutionCode(std::optional<int> code, std::optional<int> resolution,
                                                  const ScannerSpec &spec);
bool scannerResolutionFixed(std::optional<int> code, const ScannerSpec &spec);
bool scannerResolutionHidden(std::optional<int> code, const ScannerSpec &spec);
// Display limits of a temperature type, in the code's degrees; nothing for current and voltage.
std::optional<DisplayRange> scannerDisplayLimitRange(std::optional<int> code, const ScannerSpec &spec);

// ("PV3") -> (3, "PV"); nothing unless the code ends in a channel digit 1…8.
std::optional<std::pair<int, QString>> scannerParamCode(const QString &code);
double scannerValueDivisor(const QString &base, std::optional<int> resolution);
// Whether a register of this base ("PV", "A1H", …) counts in the channel's resolution.
bool scannerValueFollowsResolution(const QString &base);
int scannerValueDecimals(const QString &base, std::optional<int> resolution);

// Raw values below -999 or above 9999 (read as signed) mean the input is open.
bool scannerInputOpen(int raw);
// Bit i (least significant first) is channel i + 1.
QList<bool> scannerAlarmBits(int word);
// The 15 holding addresses of channel n, in register-block order.
QList<int> scannerChannelAddrs(int channel);
// The channel of a DC signal register (DCL 53…60, DCH 61…68).
std::optional<int> scannerDcChannel(int addr);
// A channel's input-type register (holding 5…12).
bool isScannerInputTypeAddr(int addr);
bool scannerLabelNamesUnit(const QString &label, const QString &unit);

// The resolution register of a channel whose type fixes the resolution: read-only, pinned to it.
ParamDef scannerResolutionDef(const ParamDef &def, std::optional<int> code, const ScannerSpec &spec);
// A scanner model's definition in its channel's units, range and decimals (channels found by
// number); definitions of other registers, and of channels not in the list, come back unchanged.
// Meant for scanner models only: a controller code such as "PV3" means something else there.
ParamDef scannerDefForChannels(const ParamDef &def, const QList<ScannerChannel> &channels);

// params: the current model's definitions (the registry's paramsFor).
QString scannerInputTypeLabel(const ScannerChannel &channel, const QList<ParamDef> &params);
QString scannerChannelCaption(const ScannerChannel &channel, const QList<ParamDef> &params);

} // namespace keldra
