// The scanner and meter parameter lists, definition by definition, against a transcription of
// the devices' register documentation written here by hand (not derived from the lists): a
// register moved, a range cut short or a label swapped shows up as one definition that differs.
#include "catalogue/register_metadata.h"

#include <gtest/gtest.h>

#include <ostream>

namespace keldra {
// What differs is easier to see than a byte dump.
void PrintTo(const ParamDef &d, std::ostream *os) {
    *os << d.addr << ' ' << d.code.toStdString() << " \"" << d.name.toStdString() << "\" " << d.unit.toStdString()
        << " scale " << int(d.scale) << ' ' << d.min << "…" << d.max << (d.isFloat ? " float" : "")
        << (d.writable ? "" : " read-only") << " space " << int(d.space) << " encoding " << int(d.encoding) << " {";
    // The alternative definition, the limit dependencies and the category are not printed, so two
    // definitions that differ only in one of those read the same here.
    for (const auto &[key, label] : d.options)
        *os << key << " \"" << label.toStdString() << "\", ";
    *os << '}';
}
} // namespace keldra

using namespace keldra;

namespace {

// Builds one expected definition from the parts that vary between registers. The scale, space,
// encoding and float flag keep the defaults of ParamDef, and callers that need others set them on
// the result, as inputFloat does. For example holding(1, "Id", name, 1, 255) gives a writable
// register with no options and the unit "None".
ParamDef holding(int addr, const char *code, const QString &name, double min, double max, bool writable = true,
                 OptionMap options = {}, const char *unit = "None") {
    ParamDef def;
    def.addr = addr;
    def.code = QString::fromUtf8(code);
    def.name = name;
    def.unit = QString::fromUtf8(unit);
    def.min = min;
    def.max = max;
    def.writable = writable;
    // The map came in by value, so moving it here takes over the parameter's own copy and leaves
    // the caller's shared maps, such as alarmTypes, untouched for the next register.
    def.options = std::move(options);
    return def;
}

// Every definition in order; a difference is reported with the definition's code.
void expectList(const QString &model, const QList<ParamDef> &expected) {
    // Binding to a const reference works whether the call returns a reference or a temporary,
    // whose life would then last to the end of this function.
    const QList<ParamDef> &actual = builtinParamsFor(model);
    // The loop below indexes both lists with one counter, so unequal lengths must stop here. The
    // assertion leaves only this function, not the calling test, which is why callers have nothing
    // after the call that depends on it.
    ASSERT_EQ(actual.size(), expected.size()) << model.toStdString();
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // A non-fatal check lets the loop go on, so one run reports all the definitions that
        // differ. The message names the expected code beside the code and address found at that
        // place, which shows a shifted list quickly.
        EXPECT_EQ(actual[i], expected[i]) << model.toStdString() << " #" << i << " " << expected[i].code.toStdString()
                                          << " is " << actual[i].code.toStdString() << " at " << actual[i].addr;
    }
}

// ---- Scanners ----

const OptionMap universalInputTypes = {
    {0, QStringLiteral("RTD 0.1 C")},   {1, QStringLiteral("RTD 1 C")},   {2, QStringLiteral("TC J")},
    {3, QStringLiteral("TC K")},        {4, QStringLiteral("TC R")},      {5, QStringLiteral("TC S")},
    {6, QStringLiteral("TC N")},        {7, QStringLiteral("TC B")},      {8, QStringLiteral("TC T")},
    {9, QStringLiteral("TC E")},        {10, QStringLiteral("0-20 mA")},  {11, QStringLiteral("0-10 V")},
    {256, QStringLiteral("RTD 0.1 F")}, {257, QStringLiteral("RTD 1 F")}, {258, QStringLiteral("TC J °F")},
    {259, QStringLiteral("TC K °F")},   {260, QStringLiteral("TC R °F")}, {261, QStringLiteral("TC S °F")},
    {262, QStringLiteral("TC N °F")},   {263, QStringLiteral("TC B °F")}, {264, QStringLiteral("TC T °F")},
    {265, QStringLiteral("TC E °F")}};
const OptionMap clipStates = {{0, QStringLiteral("No Saturation")},
                              {1, QStringLiteral("CH Skip")},
                              {2, QStringLiteral("Lo Saturation")},
                              {3, QStringLiteral("HI Saturation")},
                              {4, QStringLiteral("Lo + Hi Saturation")}};
// A Fahrenheit type has the key of its Celsius type plus 256: 12 becomes 268 here, and in the
// universal map 2 (TC J) becomes 258. The two current and voltage types have no such partner.
const OptionMap voltageInputTypes = {{10, QStringLiteral("0-20 mA")},
                                     {11, QStringLiteral("0-10 V")},
                                     {12, QStringLiteral("NTC (Thermistor)")},
                                     {268, QStringLiteral("NTC (Thermistor) °F")}};
// The key is the number of decimal places: 0 stands for steps of 1 and 3 for steps of 0.001. The
// range 0 to 3 of the "rS" block covers these keys.
const OptionMap resolutions = {
    {0, QStringLiteral("1")}, {1, QStringLiteral("0.1")}, {2, QStringLiteral("0.01")}, {3, QStringLiteral("0.001")}};
const OptionMap alarmTypes = {
    {0, QStringLiteral("No Alarm")}, {1, QStringLiteral("Low Alarm")}, {2, QStringLiteral("High Alarm")}};

// Expands a compact table into the full list: 5 single registers, 15 blocks of 8 channels and 3
// closing registers make 128 definitions. The flag switches the input type block and the wording
// of the resolution names; the rest is common to both scanners.
QList<ParamDef> documentedScannerList(bool universal) {
    // One row stands for eight registers in a row that differ only in their channel number.
    struct Block {
        // Address of channel 1; channel n is at base + n - 1.
        int base;
        const char *prefix;
        // Ends in a space, because the channel text "CH1" to "CH8" is appended directly.
        QString name;
        double min, max;
        bool writable;
        OptionMap options;
    };
    // The bases rise by 8, the number of channels, so each block starts where the one before it
    // ends: "InP" fills 5 to 12 and "CLH" starts at 13. A changed base would leave a gap or an
    // overlap. The input type range runs from the lowest to the highest key of its map, 0 to 265
    // for the universal scanner and 10 to 268 for the other.
    const Block blocks[] = {
        {5, "InP", QStringLiteral("Input Type Selection "), universal ? 0.0 : 10.0, universal ? 265.0 : 268.0, true,
         universal ? universalInputTypes : voltageInputTypes},
        {13, "CLH", QStringLiteral("Low and High Clip Status "), 0, 4, true, clipStates},
        {21, "rS", universal ? QStringLiteral("Resolution ") : QStringLiteral("Resolution for Sensor Input "), 0, 3,
         true, resolutions},
        {29, "oFS", QStringLiteral("Display Input Offset "), -200, 200, true, {}},
        {37, "LL", QStringLiteral("Display Low Limit "), -999, 9999, true, {}},
        {45, "HL", QStringLiteral("Display High Limit "), -999, 9999, true, {}},
        {53, "DCL", QStringLiteral("DC Signal Low "), -999, 9999, true, {}},
        {61, "DCH", QStringLiteral("DC Signal High "), -999, 9999, true, {}},
        {69, "PV", QStringLiteral("Process Value "), -999, 9999, false, {}},
        {77, "A1S", QStringLiteral("Alarm-1 Set Point "), -999, 9999, true, {}},
        {85, "A2S", QStringLiteral("Alarm-2 Set Point "), -999, 9999, true, {}},
        {93, "A1H", QStringLiteral("Alarm-1 Hysteresis "), -100, 100, true, {}},
        {101, "A2H", QStringLiteral("Alarm-2 Hysteresis "), -100, 100, true, {}},
        {109, "AL1", QStringLiteral("Alarm-1 Type "), 0, 2, true, alarmTypes},
        {117, "AL2", QStringLiteral("Alarm-2 Type "), 0, 2, true, alarmTypes},
    };
    // These come before the blocks because expectList compares by position and their addresses, 0
    // to 4, are the lowest.
    QList<ParamDef> list = {
        holding(0, "FwV", QStringLiteral("Firmware V.No"), 0, 65535, false),
        holding(1, "Id", QStringLiteral("Device ID"), 1, 255),
        holding(2, "Code", QStringLiteral("Controller Code"), 0, 65535, false),
        holding(3, "BD", QStringLiteral("Device Baud Rate"), 0, 3, true,
                {{0, QStringLiteral("9600")}, {1, QStringLiteral("19200")}, {2, QStringLiteral("38400")},
                 {3, QStringLiteral("57600")}}),
        holding(4, "prt", QStringLiteral("Device Parity"), 0, 2, true,
                {{0, QStringLiteral("None")}, {1, QStringLiteral("Even")}, {2, QStringLiteral("Odd")}}),
    };
    // Blocks outside and channels inside keep the addresses ascending. With the loops swapped, the
    // same registers would come out as 5, 13, 21 and so on, and nearly every position would
    // differ.
    for (const Block &block : blocks) {
        for (int n = 1; n <= 8; ++n) {
            // The code needs a named variable because constData() points into it and must stay
            // valid during the call below. For the first block and n = 3 this gives "InP3".
            const QByteArray code = QByteArray(block.prefix) + QByteArray::number(n);
            const QString name = block.name + QStringLiteral("CH") + QString::number(n);
            // For the first block and n = 3 the address is 5 + 3 - 1 = 7.
            list.append(holding(block.base + n - 1, code.constData(), name, block.min, block.max, block.writable,
                                block.options));
        }
    }
    // The last block ends at 117 + 7 = 124, so the two status registers follow without a gap. They
    // hold one value for all channels and are therefore outside the loop.
    list.append(holding(125, "A1St", QStringLiteral("Alarm-1 Status (all channels)"), 0, 255, false));
    list.append(holding(126, "A2St", QStringLiteral("Alarm-2 Status (all channels)"), 0, 255, false));
    // The addresses jump from 126 to 198 here. Up to this entry a definition's position in the
    // list equals its address; this one is at position 127.
    list.append(holding(198, "FS", QStringLiteral("Factory Reset"), 0, 1, true,
                        {{0, QStringLiteral("No")}, {1, QStringLiteral("Yes")}}));
    return list;
}

// Passing true selects the input map with the thermocouple and RTD types and the short resolution
// name.
TEST(BuiltinScannerList, universalScannerIsAsDocumented) {
    expectList(QStringLiteral("KD-SCU-08"), documentedScannerList(true));
}

// Passing false selects the voltage input map, with its range starting at 10, and the longer
// resolution name.
TEST(BuiltinScannerList, voltageScannerIsAsDocumented) {
    expectList(QStringLiteral("KD-SCV-08"), documentedScannerList(false));
}

// ---- Meter ----

ParamDef inputFloat(int addr, const char *code, const QString &name, const char *unit = "None") {
    // The limits are those of a finite 32-bit float, rounded to eight digits, so they put no
    // narrower bound on a measured value. The register is read-only and has no options.
    ParamDef def = holding(addr, code, name, -3.4028235e38, 3.4028235e38, false, {}, unit);
    def.isFloat = true;
    // Input registers are a separate address space, which is why input address 0 can stand beside
    // holding address 0 in the same list.
    def.space = RegSpace::input;
    def.encoding = RegEncoding::floatInverse;
    return def;
}

ParamDef inputCounter(int addr, const char *code, const QString &name, const char *unit) {
    // The limits are minus and plus 2 to the power 63. The largest 64-bit integer is one less than
    // the upper limit, but a double cannot hold that number and would round it to this one.
    ParamDef def = holding(addr, code, name, -9223372036854775808.0, 9223372036854775808.0, false, {}, unit);
    def.space = RegSpace::input;
    // A 64-bit value fills four 16-bit registers, so the counters in the meter list are 4
    // addresses apart (86, 90, 94), while the 32-bit floats are 2 apart. The float flag stays at
    // its default.
    def.encoding = RegEncoding::int64;
    return def;
}

// Option map of a register that triggers an action: 0 is always "No" and 1 carries the text given,
// which differs between the resets.
OptionMap noOr(const char *yes) { return {{0, QStringLiteral("No")}, {1, QString::fromUtf8(yes)}}; }

TEST(BuiltinMeterList, isAsDocumented) {
    // The upper limit of 500000 does not fit in the 65535 of one register, so this value is
    // encoded as 32 bits and takes addresses 10 and 11. That is why the next holding register in
    // the list is 12. It is built apart because holding() has no argument for the encoding.
    ParamDef ptPrimary = holding(10, "PTP", QStringLiteral("PT Primary (V)"), 100, 500000, true, {}, "V");
    ptPrimary.encoding = RegEncoding::uint32;
    // Holding registers come first and input registers second, each group by ascending address, so
    // the addresses start again at 0 halfway. The order has to match the built-in list.
    const QList<ParamDef> documented = {
        holding(0, "Key", QStringLiteral("PVR Key"), 0, 65535, false),
        holding(1, "vEr", QStringLiteral("Software Revision"), 0, 65535, false),
        holding(2, "Code", QStringLiteral("Controller Code"), 0, 65535, false),
        holding(3, "did", QStringLiteral("Device ID"), 0, 255, false),
        holding(4, "rSv1", QStringLiteral("Reserved (40005)"), 0, 65535, false),
        holding(5, "PAS", QStringLiteral("Password"), 0, 9998),
        holding(6, "nEt", QStringLiteral("N/W Selection"), 0, 2, true,
                {{0, QStringLiteral("3P-4W")}, {1, QStringLiteral("3P-3W")}, {2, QStringLiteral("1P-2W")}}),
        holding(7, "CTS", QStringLiteral("CT Secondary (A)"), 5, 5, true, {}, "A"),
        holding(8, "CTP", QStringLiteral("CT Primary (A)"), 5, 10000, true, {}, "A"),
        holding(9, "PTS", QStringLiteral("PT Secondary (V)"), 100, 375, true, {}, "V"),
        ptPrimary,
        holding(12, "rHS", QStringLiteral("Run Hour Selection"), 0, 10),
        holding(13, "Id", QStringLiteral("Slave ID"), 1, 255),
        holding(14, "bd", QStringLiteral("Baud Rate"), 0, 3, true,
                {{0, QStringLiteral("2400")}, {1, QStringLiteral("4800")}, {2, QStringLiteral("9600")},
                 {3, QStringLiteral("19200")}}),
        holding(15, "prt", QStringLiteral("Parity"), 0, 2, true,
                {{0, QStringLiteral("None")}, {1, QStringLiteral("Even")}, {2, QStringLiteral("Odd")}}),
        holding(16, "rSv2", QStringLiteral("Reserved (40017)"), 0, 65535),
        holding(17, "FS", QStringLiteral("Factory Default"), 0, 1, true, noOr("Set to factory setting range")),
        holding(18, "rkWh", QStringLiteral("Reset kWh"), 0, 1, true, noOr("Reset Total Active Energy")),
        holding(19, "rkVAh", QStringLiteral("Reset kVAh"), 0, 1, true, noOr("Reset Total Apparent Energy")),
        holding(20, "rkVArh", QStringLiteral("Reset kVArh"), 0, 1, true, noOr("Reset Total Reactive Energy")),
        holding(21, "rMAX", QStringLiteral("Reset MAX"), 0, 1, true, noOr("Reset MAX")),
        holding(22, "rrH", QStringLiteral("Reset Run Hour"), 0, 1, true, noOr("Reset Run Hour")),

        inputFloat(0, "V1N", QStringLiteral("Voltage V1N"), "V"),
        inputFloat(2, "V2N", QStringLiteral("Voltage V2N"), "V"),
        inputFloat(4, "V3N", QStringLiteral("Voltage V3N"), "V"),
        inputFloat(6, "VLNa", QStringLiteral("Average Voltage LN"), "V"),
        inputFloat(8, "V12", QStringLiteral("Voltage V12"), "V"),
        inputFloat(10, "V23", QStringLiteral("Voltage V23"), "V"),
        inputFloat(12, "V31", QStringLiteral("Voltage V31"), "V"),
        inputFloat(14, "VLLa", QStringLiteral("Average Voltage LL"), "V"),
        inputFloat(16, "I1", QStringLiteral("Current I1"), "A"),
        inputFloat(18, "I2", QStringLiteral("Current I2"), "A"),
        inputFloat(20, "I3", QStringLiteral("Current I3"), "A"),
        inputFloat(22, "Ia", QStringLiteral("Average Current"), "A"),
        inputFloat(24, "kW1", QStringLiteral("kW1"), "kW"),
        inputFloat(26, "kW2", QStringLiteral("kW2"), "kW"),
        inputFloat(28, "kW3", QStringLiteral("kW3"), "kW"),
        inputFloat(30, "kVAr1", QStringLiteral("kVAr1"), "kVAr"),
        inputFloat(32, "kVAr2", QStringLiteral("kVAr2"), "kVAr"),
        inputFloat(34, "kVAr3", QStringLiteral("kVAr3"), "kVAr"),
        inputFloat(36, "kVA1", QStringLiteral("kVA1"), "kVA"),
        inputFloat(38, "kVA2", QStringLiteral("kVA2"), "kVA"),
        inputFloat(40, "kVA3", QStringLiteral("kVA3"), "kVA"),
        inputFloat(42, "PF1", QStringLiteral("PF1")),
        inputFloat(44, "PF2", QStringLiteral("PF2")),
        inputFloat(46, "PF3", QStringLiteral("PF3")),
        inputFloat(48, "PFa", QStringLiteral("Average PF")),
        inputFloat(50, "Frq", QStringLiteral("Frequency"), "Hz"),
        inputFloat(52, "TkW", QStringLiteral("Total KW"), "kW"),
        inputFloat(54, "TkVAr", QStringLiteral("Total KVAR"), "kVAr"),
        inputFloat(56, "TkVA", QStringLiteral("Total KVA"), "kVA"),
        inputFloat(58, "rSvI1", QStringLiteral("Reserved (30058)")),
        inputFloat(60, "rSvI2", QStringLiteral("Reserved (30060)")),
        inputFloat(62, "rSvI3", QStringLiteral("Reserved (30062)")),
        inputFloat(64, "rSvI4", QStringLiteral("Reserved (30064)")),
        inputFloat(66, "rSvI5", QStringLiteral("Reserved (30066)")),
        inputFloat(68, "MxV1N", QStringLiteral("MAX V1N"), "V"),
        inputFloat(70, "MxV2N", QStringLiteral("MAX V2N"), "V"),
        inputFloat(72, "MxV3N", QStringLiteral("MAX V3N"), "V"),
        inputFloat(74, "MxV12", QStringLiteral("MAX V12"), "V"),
        inputFloat(76, "MxV23", QStringLiteral("MAX V23"), "V"),
        inputFloat(78, "MxV31", QStringLiteral("MAX V31"), "V"),
        inputFloat(80, "MxI1", QStringLiteral("MAX I1"), "A"),
        inputFloat(82, "MxI2", QStringLiteral("MAX I2"), "A"),
        inputFloat(84, "MxI3", QStringLiteral("MAX I3"), "A"),
        inputCounter(86, "IkWh", QStringLiteral("IM kWh"), "kWh"),
        inputCounter(90, "EkWh", QStringLiteral("Ex kWh"), "kWh"),
        inputCounter(94, "TkWh", QStringLiteral("Total kWh"), "kWh"),
        inputCounter(98, "IkVArh", QStringLiteral("IM kVArh"), "kVArh"),
        inputCounter(102, "EkVArh", QStringLiteral("Ex kVArh"), "kVArh"),
        inputCounter(106, "TkVArh", QStringLiteral("Total kVArh"), "kVArh"),
        inputCounter(110, "TkVAh", QStringLiteral("Total kVAh"), "kVAh"),
        inputFloat(114, "rH", QStringLiteral("Run Hour"), "HH:MM"),
    };
    expectList(QStringLiteral("EMT-610"), documented);
}

} // namespace
