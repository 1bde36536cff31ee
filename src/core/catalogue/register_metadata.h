#pragma once
// Parameter and coil definitions, their value codec, and the built-in register maps of the
// supported models. Everything here is pure: values of the device's other settings are handed
// in by the caller, nothing is read from the bus or cached.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace keldra {

// Display units per raw count of a single-word value: temp follows the controller's temperature
// step (0.1 or 1.0); fixed01 is 0.1; fixed10 is 1.0 (read "fixed 1.0", not ten).
enum class ScaleRule { temp, fixed01, fixed10 };
enum class RegSpace { holding, input };
// 1, 2, 2 and 4 registers, most significant word first.
enum class RegEncoding { u16, floatInverse, uint32, int64 };
enum class FloatOrder { wordSwapped, bigEndian, byteSwapped, reversed };
// state: latching switch; actLow: command triggered by writing OFF (reads ON while its condition
// is active); actHigh: one-shot request triggered by writing ON.
enum class CoilKind { state, actLow, actHigh };

// Labels of coded values, in key order. An empty map means the parameter has no options.
// Definitions are copied all the time (the meaning in force, narrowed limits, lookups) while their
// labels never change once read: the labels are shared between copies, not copied with them.
class OptionMap {
public:
    using Map = std::map<int, QString>;
    using value_type = Map::value_type;
    using const_iterator = Map::const_iterator;
    using iterator = const_iterator;

    OptionMap() = default;
    OptionMap(std::initializer_list<value_type> entries) : OptionMap(Map(entries)) {}
    explicit OptionMap(Map map) {
        if (!map.empty())
            _map = std::make_shared<const Map>(std::move(map));
    }

    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    bool empty() const { return !_map; }
    std::size_t size() const { return map().size(); }
    const_iterator find(int key) const { return map().find(key); }
    bool contains(int key) const { return map().contains(key); }
    std::size_t count(int key) const { return map().count(key); }
    const QString &at(int key) const { return map().at(key); }
    bool operator==(const OptionMap &other) const { return map() == other.map(); }

private:
    const Map &map() const {
        static const Map none;
        return _map ? *_map : none;
    }
    std::shared_ptr<const Map> _map;
};

// The unit text that means "no unit"; it is never shown.
inline constexpr QStringView noUnit = u"None";

// Offset that keeps input-register keys apart from holding-register keys in caches and lookups.
inline constexpr int inputKeyOffset = 65536;

// The alternative meaning of a register while the gate parameter holds one of gateValues.
struct AltDef {
    QString gate;
    QList<int> gateValues;
    QString code;
    QString name;
    bool isFloat = false;
    QString unit = QStringLiteral("None");
    ScaleRule scale = ScaleRule::fixed10;
    double min = 0;
    double max = 0;
    OptionMap options;

    bool operator==(const AltDef &) const = default;
};

// A limit that follows the current value of another parameter.
struct Dep {
    QString param;
    double delta = 0;
    std::optional<QString> gate;    // absent: always active
    QList<int> gateValues;          // empty when there is no gate
    std::optional<double> fallback; // used while the gate is known but not in gateValues

    bool activeFor(std::optional<double> gateValue) const;

    bool operator==(const Dep &) const = default;
};

struct ParamDef {
    int addr = 0; // zero-based protocol address of the first register
    QString code;
    QString name;
    bool isFloat = false;
    QString unit = QStringLiteral("None");
    ScaleRule scale = ScaleRule::fixed10;
    double min = 0;
    double max = 0;
    bool writable = true;
    std::optional<AltDef> alt;
    std::optional<Dep> minDep;
    std::optional<Dep> maxDep;
    OptionMap options; // empty: none
    QString category;  // empty: none
    RegSpace space = RegSpace::holding;
    RegEncoding encoding = RegEncoding::u16;

    // Returns the current value of the model's parameter with that code, or nothing.
    using ValueOfCode = std::function<std::optional<double>(const QString &code)>;

    int words() const;
    // Holding registers by address, input registers by address + inputKeyOffset.
    int registerKey() const { return space == RegSpace::input ? addr + inputKeyOffset : addr; }
    // The register number users see: 40001 + addr for holding, 30000 + addr for input registers.
    int displayNumber() const { return space == RegSpace::input ? 30000 + addr : 40001 + addr; }
    bool hasUnit() const { return !unit.isEmpty() && unit != noUnit; }

    // Single-word codec. The word is always read as signed 16 bits.
    double rawToDisplay(int raw, double tempStep) const;
    int displayToRaw(double value, double tempStep) const;
    // Absent when fewer words than words() are given.
    std::optional<double> decodeWords(const QList<quint16> &registers, FloatOrder order, double tempStep) const;

    bool altActiveFor(std::optional<double> gateValue) const;
    ParamDef effective(std::optional<double> gateValue) const;
    ParamDef narrowed(const ValueOfCode &valueOf) const;

    bool isChoice() const;
    // Every integer from round(min) to round(max). Ranges of more than 65536 values (never a
    // choice: no register holds more) give an empty list.
    QList<int> choiceValues() const;
    std::optional<QString> optionFor(std::optional<double> value) const;

    // Absent when the value is acceptable, else the message to show.
    std::optional<QString> validate(double value, double tempStep) const;
    QString rangeLabel() const;
    QString dualName() const;

    bool operator==(const ParamDef &) const = default;
};

struct CoilDef {
    int addr = 0; // coil number as documented, counted from 1
    QString code;
    QString name;
    CoilKind kind = CoilKind::state;

    bool operator==(const CoilDef &) const = default;
};

// How a coil's state reads in captures and messages: "ON"/"OFF", "Active"/"Clear", "Requested"/"Idle".
QString coilStateText(CoilKind kind, bool on);

// Holding-register addresses of a controller's live values.
struct HardwareProfile {
    int resolutionReg = 0;
    int roomReg = 0;
    int coilReg = 0;
    int setpointReadoutReg = 0;
    int logHighReg = 0;
    int logLowReg = 0;
    int setpointReg = 0;
    int maxSetpointReg = 0;
    int minSetpointReg = 0;
    int differentialReg = 0;
    int highAlarmReg = 0;
    int lowAlarmReg = 0;
    int relayReg = 0;
    int fault1Reg = 0;
    std::optional<int> fault2Reg;
    std::optional<int> stateReg;
    std::optional<int> fault6Reg;
    std::optional<int> fault7Reg;
    std::optional<int> fault8Reg;
    std::optional<int> fault9Reg;

    bool operator==(const HardwareProfile &) const = default;
};

// Big-endian IEEE-754 single made of the two words' bytes in the given order, widened to double.
double decodeFloat32(quint16 w0, quint16 w1, FloatOrder order);
// The two words a value is written as, as a single, in that byte order (decodeFloat32 reads them back).
std::pair<quint16, quint16> encodeFloat32(double value, FloatOrder order);
// First word most significant; the result is two's complement.
qint64 decodeInt64(const std::array<quint16, 4> &registers);

// Text of the enum values as they appear in files and command output.
QString scaleRuleName(ScaleRule scale);
QString regSpaceName(RegSpace space);
QString regEncodingName(RegEncoding encoding);

// ---- Built-in register maps ----

// The model that the device state starts with and that detection and profile lookups fall back to.
inline constexpr QStringView defaultModel = u"Keldra 4410";

struct ModelParams {
    QString model;
    QList<ParamDef> params;
};

// The compiled-in parameter lists, in model order. Built on first use.
const QList<ModelParams> &builtinParamMap();
QStringList builtinModelKeys();
bool isBuiltinModel(const QString &model);
// The model's built-in list, or an empty list for a model that is not built in.
const QList<ParamDef> &builtinParamsFor(const QString &model);
// The first built-in definition of the model with that address and space (packs are not consulted).
std::optional<ParamDef> findParam(const QString &model, int addr, RegSpace space);

struct DetectionEntry {
    QString model;
    QList<int> codes;
};
// Built-in detection codes (values of holding register 2), in the order they are tried.
const QList<DetectionEntry> &builtinDetectionTable();
std::optional<QString> builtinModelForCode(int code);

// The model's own profile, absent for scanners, the meter and unknown models.
std::optional<HardwareProfile> builtinHardwareProfile(const QString &model);
// The model's profile, or that of the default model when it has none.
const HardwareProfile &hardwareProfileFor(const QString &model);

// The model's coils in display order; empty for models without coils.
QList<CoilDef> coilsFor(const QString &model);

} // namespace keldra
