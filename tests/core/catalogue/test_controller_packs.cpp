// Reading controller packs: what a pack file means, every refusal with its message, and how the
// registry merges the pack folder over the built-in maps.
#include "catalogue/controller_packs.h"
#include "catalogue/controller_registry.h"
#include "catalogue/register_metadata.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>

// GoogleTest finds PrintTo through the namespace of the argument's type. Qt's types are in the
// global namespace, so these two overloads stand outside the anonymous one.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
// The bar between entries keeps them apart when an entry holds commas itself, as the log lines
// compared below do.
void PrintTo(const QStringList &list, std::ostream *os) {
    *os << "[" << list.join(QStringLiteral(" | ")).toStdString() << "]";
}

using namespace keldra;

namespace {

using Json = nlohmann::ordered_json;

// Several tests build on these values: the duplicate cases reuse address 10. It gives no name,
// unit, access or options, so an accepted pack made from it also shows the defaults.
const char *const minimalParam = R"({"addr": 10, "short": "X1", "scale": "fixed_1.0", "min": 0, "max": 5})";

// A pack that passes every check, with the given parameter list and top-level members merged in.
QByteArray packText(const QByteArray &parameters = QByteArray("[") + minimalParam + "]",
                    const QByteArray &extraMembers = {}) {
    // The object is left open at this point so that further members can be added before the
    // closing brace.
    QByteArray text = R"({"schemaVersion": 1, "model": "Test 1", "version": 1, "parameters": )" + parameters;
    // The comma belongs to the extra members; written without any, it would make the text invalid
    // JSON. Callers pass bare members such as "slug": "test-1", without braces.
    if (!extraMembers.isEmpty())
        text += ", " + extraMembers;
    return text + "}";
}

ControllerPack packFrom(const QByteArray &text) { return ControllerPack::fromJsonText(text); }

// Turns the outcome into text that can be compared in one line. Only PackError is caught, so a
// different exception type escapes and fails the test instead of passing for a refusal.
QString refusal(const QByteArray &text) {
    try {
        packFrom(text);
    } catch (const PackError &e) {
        return e.message();
    }
    // A marker that matches no expected message, so a pack accepted by mistake fails with a
    // readable difference.
    return QStringLiteral("(accepted)");
}

// ---- Refusals ----

struct RefusalCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits, as GoogleTest demands of parameter names.
    const char *name;
    // The whole pack text as bytes rather than a QString, because one case needs a byte that is
    // not valid UTF-8.
    QByteArray text;
    // The complete message, compared for equality and not as a fragment.
    const char *message;
};

// Without this GoogleTest would describe a failing case by the raw bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class PackRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PackRefusal, givesTheFirstProblemInCheckOrder) {
    // Where a text has several problems, the expected message is that of the check that comes
    // first, so these cases also pin the order of the checks.
    EXPECT_EQ(refusal(GetParam().text), QString::fromUtf8(GetParam().message));
    // what() carries the same text for callers that only know std::exception.
    try {
        // The text is parsed a second time to catch the error through its base class. If nothing
        // is thrown here, the comparison above has already failed.
        packFrom(GetParam().text);
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// Wraps one parameter in an otherwise valid pack, so that a refusal can come only from that
// parameter.
QByteArray withParam(const QByteArray &param) { return packText("[" + param + "]"); }

// Messages quote the offending value as the JSON gave it: text without its quotes ("bad addr 10"),
// a real with its fraction ("bad addr 10.0") and an absent member as null. Limits are shown as
// reals, so 5 reads "5.0". The top-level cases hold an empty parameter object that would itself be
// refused, which shows that parameters are looked at later. In the case that runs past the last
// register, an int64 at 65534 would need 65534 to 65537.
const RefusalCase refusalCases[] = {
    {"NoSchema", R"({"model": "T", "version": 1, "parameters": [{}]})", "schemaVersion missing"},
    {"SchemaAsText", R"({"schemaVersion": "1", "model": "T", "version": 1, "parameters": [{}]})",
     "schemaVersion missing"},
    {"SchemaReal", R"({"schemaVersion": 1.0, "model": "T", "version": 1, "parameters": [{}]})",
     "schemaVersion missing"},
    {"SchemaTwo", R"({"schemaVersion": 2, "model": "T", "version": 1, "parameters": [{}]})",
     "pack schema v2, this app understands v1"},
    // The schema is checked before anything else is looked at.
    {"SchemaBeforeModel", R"({"schemaVersion": 0})", "pack schema v0, this app understands v1"},
    {"ModelBlank", R"({"schemaVersion": 1, "model": "  ", "version": 1, "parameters": [{}]})", "model missing"},
    {"ModelMissing", R"({"schemaVersion": 1, "version": 1, "parameters": [{}]})", "model missing"},
    {"VersionZero", R"({"schemaVersion": 1, "model": "T", "version": 0, "parameters": [{}]})",
     "version must be a positive int"},
    {"VersionReal", R"({"schemaVersion": 1, "model": "T", "version": 1.5, "parameters": [{}]})",
     "version must be a positive int"},
    {"VersionText", R"({"schemaVersion": 1, "model": "T", "version": "2", "parameters": [{}]})",
     "version must be a positive int"},
    {"ParametersEmpty", packText("[]"), "no parameters"},
    {"ParametersObject", packText("{}"), "no parameters"},
    {"ParameterNotObject", packText("[5]"), "parameter is not an object"},
    {"AddrTooHigh", withParam(R"({"addr": 65536, "short": "X1"})"), "bad addr 65536"},
    {"AddrNegative", withParam(R"({"addr": -1, "short": "X1"})"), "bad addr -1"},
    {"AddrText", withParam(R"({"addr": "10", "short": "X1"})"), "bad addr 10"},
    {"AddrReal", withParam(R"({"addr": 10.0, "short": "X1"})"), "bad addr 10.0"},
    {"AddrMissing", withParam(R"({"short": "X1"})"), "bad addr null"},
    {"UnknownSpace", withParam(R"({"addr": 10, "short": " X1 ", "space": "coil"})"), "X1: unknown space coil"},
    {"UnknownEncoding", withParam(R"({"addr": 10, "short": "X1", "enc": "float"})"), "X1: unknown encoding float"},
    {"DuplicateHolding",
     packText(QByteArray("[") + minimalParam +
              R"(, {"addr": 10, "short": "X2", "scale": "temp", "min": 0, "max": 1}])"),
     "duplicate addr 10"},
    // An element refused for its space never counts as a use of its address.
    {"BadSpaceBeforeDuplicate",
     packText(QByteArray("[") + minimalParam + R"(, {"addr": 10, "short": "X2", "space": 7}])"), "X2: unknown space 7"},
    {"NoCode", withParam(R"({"addr": 10, "short": "  ", "scale": "temp", "min": 0, "max": 1})"),
     "parameter at 10 has no code"},
    {"ScaleMissing", withParam(R"({"addr": 10, "short": "X1", "min": 0, "max": 1})"), "X1: unknown scale null"},
    {"ScaleUnknown", withParam(R"({"addr": 10, "short": "X1", "scale": "fixed_10", "min": 0, "max": 1})"),
     "X1: unknown scale fixed_10"},
    {"InputWritable",
     withParam(R"({"addr": 10, "short": "X1", "scale": "fixed_1.0", "space": "input", "min": 0, "max": 5})"),
     "X1: an input register cannot be writable"},
    {"MinAboveMax", withParam(R"({"addr": 10, "short": "X1", "scale": "temp", "min": 5, "max": -2.5})"),
     "X1: min 5.0 above max -2.5"},
    {"MaxMissing", withParam(R"({"addr": 10, "short": "X1", "scale": "temp", "min": 5})"), "X1: missing min/max"},
    {"MinNull", withParam(R"({"addr": 10, "short": "X1", "scale": "temp", "min": null, "max": 5})"),
     "X1: missing min/max"},
    {"OptionOutside",
     withParam(
         R"({"addr": 10, "short": "X1", "scale": "fixed_1.0", "min": 0, "max": 5, "options": {"0": "Off", "7": "On"}})"),
     "X1: option 7 is outside 0.0..5.0"},
    {"OptionKeyNotDecimal",
     withParam(R"({"addr": 10, "short": "X1", "scale": "fixed_1.0", "min": 0, "max": 5, "options": {"0x1": "On"}})"),
     "X1: option key 0x1"},
    {"OptionKeyReal",
     withParam(R"({"addr": 10, "short": "X1", "scale": "fixed_1.0", "min": 0, "max": 5, "options": {"1.5": "On"}})"),
     "X1: option key 1.5"},
    {"OptionNoLabel",
     withParam(R"({"addr": 10, "short": "X1", "scale": "fixed_1.0", "min": 0, "max": 5, "options": {"1": "  "}})"),
     "X1: option 1 has no label"},
    {"MinAsText", withParam(R"({"addr": 10, "short": "X1", "scale": "temp", "min": "0", "max": 5})"),
     "X1: min is not a number: 0"},
    {"CategoryNumber", withParam(R"({"addr": 10, "short": "X1", "scale": "temp", "min": 0, "max": 5, "category": 3})"),
     "X1: category is not text: 3"},
    {"DeltaAsText",
     withParam(
         R"({"addr": 10, "short": "X1", "scale": "temp", "min": 0, "max": 5, "dyn": {"min": {"param": "X0", "delta": "1"}}})"),
     "X1: dyn min delta is not a number: 1"},
    {"AltMaxAsText",
     withParam(
         R"({"addr": 10, "short": "X1", "scale": "temp", "min": 0, "max": 5, "alt": {"scale": "temp", "max": "9"}})"),
     "X1: alt max is not a number: 9"},
    // A value running past the last register would wrap to register 0 when read or written.
    {"RunsPastLastRegister",
     withParam(
         R"({"addr": 65534, "short": "X1", "scale": "fixed_1.0", "enc": "int64", "rw": "R", "min": 0, "max": 5})"),
     "X1: registers run past address 65535"},
    {"NotAnObject", "[1, 2]", "not a JSON object"},
    {"NotJson", "{\"schemaVersion\": 1,",
     "invalid JSON: parse error at line 1, column 21: syntax error while parsing object key - unexpected end of input; "
     "expected string literal"},
    {"NotUtf8", "{\"model\": \"\xff\"}", "not valid UTF-8"},
    // The parser's range error is a refusal like its syntax errors, not an exception of its own.
    {"NumberTooLargeForADouble", withParam(R"({"addr": 10, "short": "X1", "scale": "temp", "min": 0, "max": 1e999})"),
     "invalid JSON: number overflow parsing '1e999'"},
    {"NestedTooDeep", packText(QByteArray(65, '[') + QByteArray(65, ']')), "invalid JSON: nested more than 64 levels deep"},
};

// The generator replaces the running number in the test name with the case's own, so a failure or
// a test filter names the case, as in
// "Cases/PackRefusal.givesTheFirstProblemInCheckOrder/NoSchema".
INSTANTIATE_TEST_SUITE_P(Cases, PackRefusal, ::testing::ValuesIn(refusalCases),
                         [](const auto &param) { return std::string(param.param.name); });

// ---- What an accepted pack means ----

TEST(PackFromJson, mapsEveryMemberWithItsDefaults) {
    // The input mixes good values with ones that are dropped silently: wrong types among the
    // detection codes and gate values, a dependency with an empty parameter name and an
    // alternative without a gate. None of these refuses the pack.
    const ControllerPack pack = packFrom(R"({
        "schemaVersion": 1, "model": " Zeta 9 ", "version": 3, "detectCodes": [4242, "7", 2.5, 17],
        "parameters": [
            {"addr": 10, "short": " P1 ", "type": "float", "scale": "temp", "min": -50, "max": 50.5,
             "rw": "R", "space": "input", "enc": "float_inverse",
             "options": {"0": " Off ", "-1": "Low"},
             "alt": {"scale": "fixed_0.1", "gate": 5, "gate_values": [1, "2", 3.0, 4], "short": "A1", "type": "float",
                     "min": 0, "max": 10},
             "dyn": {"min": {"param": "P0", "delta": 1}, "max": {"param": "", "delta": -1}},
             "category": " Alarms "},
            {"addr": 10, "short": "P2", "name": " Spaced name ", "unit": "°C", "scale": "fixed_1.0", "min": 0,
             "max": 1, "rw": "RW", "options": {}, "alt": {"scale": "percent"}, "category": "", "type": "int"}
        ]})");

    // The spaces around the model are trimmed before the display name and the slug take it over as
    // their fallback.
    EXPECT_EQ(pack.model, QStringLiteral("Zeta 9"));
    EXPECT_EQ(pack.displayName, QStringLiteral("Zeta 9"));
    EXPECT_EQ(pack.slug, QStringLiteral("Zeta 9"));
    EXPECT_EQ(pack.version, 3);
    // Only JSON integers count: the text "7" and the real 2.5 are left out, and the order of the
    // rest is kept.
    EXPECT_EQ(pack.detectCodes, (QList<int>{4242, 17}));
    // Fatal, because the elements are indexed below.
    ASSERT_EQ(pack.params.size(), 2);

    // Only the members the pack should affect are set, so the comparison also shows that the
    // others stay at the defaults of ParamDef.
    ParamDef first;
    first.addr = 10;
    first.code = QStringLiteral("P1");
    // The pack gives no name, so the trimmed code serves as one.
    first.name = QStringLiteral("P1");
    first.isFloat = true;
    first.unit = QStringLiteral("None");
    first.scale = ScaleRule::temp;
    first.min = -50;
    first.max = 50.5;
    first.writable = false;
    first.space = RegSpace::input;
    first.encoding = RegEncoding::floatInverse;
    // The keys are text in JSON and integers here, with negative ones allowed. Labels are trimmed:
    // " Off " becomes "Off".
    first.options = {{-1, QStringLiteral("Low")}, {0, QStringLiteral("Off")}};
    AltDef alt;
    // The gate was given as the number 5 and is kept as text.
    alt.gate = QStringLiteral("5");
    // The text "2" and the real 3.0 are dropped, even though 3.0 is a whole number.
    alt.gateValues = {1, 4};
    alt.code = QStringLiteral("A1");
    // The alternative falls back to its own code for the name, not to that of the parameter around
    // it.
    alt.name = QStringLiteral("A1");
    alt.isFloat = true;
    alt.unit = QStringLiteral("None");
    alt.scale = ScaleRule::fixed01;
    alt.min = 0;
    alt.max = 10;
    first.alt = alt;
    // The lower limit depends on P0 with an offset of 1. The upper dependency named an empty
    // parameter, so maxDep is left unset here.
    first.minDep = Dep{QStringLiteral("P0"), 1, std::nullopt, {}, std::nullopt};
    first.category = QStringLiteral("Alarms");
    EXPECT_EQ(pack.params[0], first);

    // A holding register may share the address of an input register.
    ParamDef second;
    second.addr = 10;
    second.code = QStringLiteral("P2");
    // Unlike the code, the category and the option labels, a given name keeps its surrounding
    // spaces.
    second.name = QStringLiteral(" Spaced name ");
    second.unit = QStringLiteral("°C");
    // The enum name leaves out the decimal point: fixed10 is the scale "fixed_1.0" and fixed01 is
    // "fixed_0.1".
    second.scale = ScaleRule::fixed10;
    second.min = 0;
    second.max = 1;
    // Nothing was set for the alternative, the empty category or the empty options, so this also
    // checks that an alternative without a gate is dropped and that "RW" and "int" give the
    // defaults.
    EXPECT_EQ(pack.params[1], second);
}

// Each limit of a refusal above, at its edge, is still accepted.
TEST(PackFromJson, acceptsEachValueAtItsLimit) {
    // The limits covered are the first and last address, options equal to min and max, a
    // four-register value that ends on the last register, and a range of a single value.
    const ControllerPack pack = packFrom(packText(R"([
        {"addr": 0, "short": "A0", "scale": "fixed_1.0", "min": 0, "max": 5, "options": {"0": "Low", "5": "High"}},
        {"addr": 65535, "short": "A1", "scale": "fixed_1.0", "min": -2, "max": 2, "options": {"-2": "Min", "2": "Max"}},
        {"addr": 65532, "short": "A2", "scale": "fixed_1.0", "enc": "int64", "space": "input", "rw": "R",
         "min": 0, "max": 5},
        {"addr": 20, "short": "A3", "scale": "temp", "min": 3, "max": 3, "dyn": {"max": {"param": "A0"}}}
    ])"));
    ASSERT_EQ(pack.params.size(), 4);
    // Both ends of the range belong to it, so 0 and 5 are valid keys for the range 0 to 5.
    EXPECT_EQ(pack.params[0].options, (OptionMap{{0, QStringLiteral("Low")}, {5, QStringLiteral("High")}}));
    EXPECT_EQ(pack.params[1].addr, 65535);
    EXPECT_EQ(pack.params[1].options, (OptionMap{{-2, QStringLiteral("Min")}, {2, QStringLiteral("Max")}}));
    EXPECT_EQ(pack.params[2].addr, 65532); // its last word is register 65535
    // Equal limits are a valid range; only a min above the max is refused.
    EXPECT_EQ(pack.params[3].min, pack.params[3].max);
    // A dependency without its offset is no dependency.
    EXPECT_EQ(pack.params[3].maxDep, std::nullopt);
}

TEST(PackFromJson, keepsDisplayNameAndSlugWhenGiven) {
    const ControllerPack pack =
        packFrom(packText(QByteArray("[") + minimalParam + "]", R"("displayName": "Test One", "slug": "test-1")"));
    EXPECT_EQ(pack.displayName, QStringLiteral("Test One"));
    EXPECT_EQ(pack.slug, QStringLiteral("test-1"));
    // A parameter without an options member gets an empty map, the same result as an empty object.
    EXPECT_EQ(pack.params.constFirst().options, OptionMap{});
}

// ---- The registry over a pack folder ----

// Collects the lines of the packs log category while it lives.
class PackLog {
public:
    // The category is switched on and _active is set before the handler is installed, so the first
    // message that reaches the handler already has a place to go.
    PackLog() {
        QLoggingCategory::setFilterRules(QStringLiteral("keldra.packs.debug=true"));
        _active = this;
        // The handler found here is kept because the destructor has to put it back; otherwise
        // later tests would log into an object that is gone.
        _previous = qInstallMessageHandler(&PackLog::_handle);
    }
    // The handler is taken out before _active is cleared, the reverse of the constructor.
    ~PackLog() {
        qInstallMessageHandler(_previous);
        _active = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    // Message texts in order of arrival, without their severity. Tests compare the whole list, so
    // an unexpected extra line fails too.
    QStringList lines;

private:
    // Qt takes a plain function pointer with no user data, so the handler is static and reaches
    // its object through _active. Messages of other categories are swallowed while it is
    // installed, not passed on to the previous handler.
    static void _handle(QtMsgType, const QMessageLogContext &context, const QString &message) {
        // The category can be null in a message context, so it is tested before the comparison.
        if (_active && context.category && qstrcmp(context.category, "keldra.packs") == 0)
            _active->lines.append(message);
    }
    // Holds one object, so only one PackLog may live at a time: a second would take over the
    // lines, and its end would clear the pointer for the first.
    static inline PackLog *_active = nullptr;
    QtMessageHandler _previous = nullptr;
};

// Returns void so that the fatal assertion can be used. A failure ends only this helper, but the
// test is still marked as failed.
void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // The file is closed when the variable goes out of scope, so the content is on disk before a
    // test loads the folder.
    file.write(content);
}

// A valid pack with one parameter at address 30. The code differs from file to file where a test
// has to tell which file won, since the lookup by address then shows where the parameter came
// from.
QByteArray packFile(const char *model, int version, const QByteArray &extra = {}, const char *code = "X1") {
    QByteArray text = R"({"schemaVersion": 1, "model": ")" + QByteArray(model) + R"(", "version": )" +
                      QByteArray::number(version) + R"(, "parameters": [{"addr": 30, "short": ")" + code +
                      R"(", "scale": "temp", "min": -50, "max": 50}])";
    if (!extra.isEmpty())
        text += ", " + extra;
    return text + "}";
}

class RegistryFolder : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    // Each test gets a fresh fixture and so a fresh folder, which is removed together with its
    // content when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(RegistryFolder, loadsGoodPacksAndLogsEachBadFile) {
    // The first letters fix the order of the files and so that of the expected log lines. This
    // pack takes the name of a built-in model, while the next one adds a new model.
    writeFile(path("a-keldra.json"), packFile("Keldra 4410", 1, {}, "SPX"));
    writeFile(path("b-new.json"), packFile("Zeta 9", 2, R"("displayName": "Zeta Nine", "detectCodes": [114])"));
    writeFile(path("c-schema.json"), R"({"schemaVersion": 2})");
    writeFile(path("d-broken.json"), "{");
    // The byte E9 is a letter in Latin-1 but starts a longer sequence in UTF-8; the quote that
    // follows cannot continue it.
    writeFile(path("e-latin1.json"), "{\"model\": \"\xe9\"}");
    writeFile(path("f-array.json"), "[]");
    // The content is as broken as that of d-broken.json, so if the file were read it would add a
    // log line. The same holds for the partly written file below.
    writeFile(path("notes.txt"), "{");
    writeFile(path("g.json.part"), "{");
    // A folder with a matching suffix must be passed over as well, without a message.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("h-folder.json")));

    // Has to exist before load() runs, because only messages sent during its life are collected.
    PackLog log;
    ControllerRegistry registry(dir.path());
    int notified = 0;
    // The registry lives in this thread, so the slot runs during load() and the counter is final
    // when load() returns.
    QObject::connect(&registry, &ControllerRegistry::changed, &registry, [&notified] { ++notified; });
    registry.load();

    // One signal for the whole load, however many packs were read or refused.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(
        log.lines,
        (QStringList{QStringLiteral("ignoring pack ") + path("c-schema.json") +
                         QStringLiteral(": pack schema v2, this app understands v1"),
                     QStringLiteral("ignoring pack ") + path("d-broken.json") +
                         QStringLiteral(": invalid JSON: parse error at line 1, column 2: syntax error while "
                                        "parsing object key - unexpected "
                                        "end of input; expected string literal"),
                     QStringLiteral("ignoring pack ") + path("e-latin1.json") + QStringLiteral(": not valid UTF-8"),
                     QStringLiteral("ignoring pack ") + path("f-array.json") + QStringLiteral(": not a JSON object")}));

    // Only the first two files count. The refused ones stopped neither each other nor the good
    // ones.
    ASSERT_EQ(registry.packs().size(), 2);
    // A pack replaces the built-in list of its model and adds a model it does not know.
    EXPECT_EQ(registry.paramsFor(QStringLiteral("Keldra 4410")).size(), 1);
    // The code comes from the pack, so its list replaced the built-in one as a whole instead of
    // being merged into it.
    EXPECT_EQ(registry.paramsFor(QStringLiteral("Keldra 4410")).constFirst().code, QStringLiteral("SPX"));
    EXPECT_EQ(registry.param(QStringLiteral("Zeta 9"), 30)->code, QStringLiteral("X1"));
    // A model no pack mentions keeps its built-in list unchanged.
    EXPECT_EQ(registry.paramsFor(QStringLiteral("RCX 3050")), builtinParamsFor(QStringLiteral("RCX 3050")));
    EXPECT_TRUE(registry.paramsFor(QStringLiteral("Nobody")).isEmpty());

    // Built-in models come first in their own order and models known only from packs follow. The
    // model that is both keeps its place and is not listed twice.
    QStringList expectedModels = builtinModelKeys();
    expectedModels.append(QStringLiteral("Zeta 9"));
    EXPECT_EQ(registry.models(), expectedModels);
    // The display name comes from the pack if it gives one. A pack without one and a model without
    // a pack both show the model itself.
    EXPECT_EQ(registry.displayName(QStringLiteral("Zeta 9")), QStringLiteral("Zeta Nine"));
    EXPECT_EQ(registry.displayName(QStringLiteral("Keldra 4410")), QStringLiteral("Keldra 4410"));
    EXPECT_EQ(registry.displayName(QStringLiteral("RCX 3050")), QStringLiteral("RCX 3050"));

    // The pack's detection code wins over the built-in model with the same code.
    EXPECT_EQ(registry.modelForCode(114), QStringLiteral("Zeta 9"));
    // No pack claims this code, so the search falls through to the built-in models.
    EXPECT_EQ(registry.modelForCode(3050), QStringLiteral("RCX 3050"));
    EXPECT_EQ(registry.modelForCode(9999), std::nullopt);
}

TEST_F(RegistryFolder, aLaterFileOfTheSameModelReplacesAnEqualVersionButNeverANewerOne) {
    // Files are read in name order. For Zeta 9 the older version comes second and is refused; for
    // Omega the versions are equal, so the later file wins.
    writeFile(path("a.json"), packFile("Zeta 9", 3, {}, "A3"));
    writeFile(path("b.json"), packFile("Zeta 9", 2, {}, "B2"));
    writeFile(path("c.json"), packFile("Omega", 1, {}, "C1"));
    writeFile(path("d.json"), packFile("Omega", 1, {}, "D1"));

    PackLog log;
    ControllerRegistry registry(dir.path());
    registry.load();

    EXPECT_EQ(registry.param(QStringLiteral("Zeta 9"), 30)->code, QStringLiteral("A3"));
    EXPECT_EQ(registry.param(QStringLiteral("Omega"), 30)->code, QStringLiteral("D1"));
    // Replacing an equal version is normal and leaves no message, so the older pack accounts for
    // the single line.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("ignoring pack ") + path("b.json") +
                                     QStringLiteral(": Zeta 9 version 2 is older than the loaded version 3")});
}

TEST_F(RegistryFolder, anUnusableFolderIsLoggedAndLeavesTheBuiltInMaps) {
    // A file where the folder should be: it can be neither created nor listed.
    writeFile(path("packs"), "not a folder");
    PackLog log;
    ControllerRegistry registry(path("packs"));
    int notified = 0;
    QObject::connect(&registry, &ControllerRegistry::changed, &registry, [&notified] { ++notified; });
    registry.load();

    // Nothing was loaded, so listeners are not told of a change.
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("pack load failed: Cannot create folder '") + path("packs") +
                                     QStringLiteral("'")});
    // A failed load leaves the registry usable with the built-in models.
    EXPECT_EQ(registry.models(), builtinModelKeys());
}

// Three levels are missing at the start, so creating only the last one would not be enough.
TEST_F(RegistryFolder, createsAMissingFolderWithItsParents) {
    ControllerRegistry registry(path("a/b/packs"));
    registry.load();
    EXPECT_TRUE(QDir(path("a/b/packs")).exists());
    EXPECT_EQ(registry.packFolder(), path("a/b/packs"));
    // Reading the local folder does not count as a sync, so no time is recorded.
    EXPECT_EQ(registry.lastSync(), std::nullopt);
}

TEST(PackFileName, onlyAPlainNameInsideTheFolderIsAccepted) {
    // Dots are allowed as long as the name is not just "." or "..", so a leading dot or two in the
    // middle pass.
    for (const char *good : {"rcx-3050", "Zeta 9", ".hidden", "a..b"})
        EXPECT_TRUE(isPlainPackFileName(QString::fromUtf8(good))) << good;
    // Both kinds of slash are refused whatever the platform, as are the empty name and a line
    // break.
    for (const char *bad : {"", ".", "..", "../x", "a/b", "/etc/passwd", "a\\b", "..\\x", "a\nb"})
        EXPECT_FALSE(isPlainPackFileName(QString::fromUtf8(bad))) << bad;
}

} // namespace

TEST(PackFromJsonText, ADocumentNestedTooDeepIsRefusedNotACrash) {
    // Deep enough to exhaust the stack of a recursive parser.
    const QByteArray deep = QByteArray("{\"a\":") + QByteArray(200000, '[') + QByteArray(200000, ']') +
                            QByteArray(",\"b\":1}");
    // The brackets are balanced and a member follows them, so the depth is the one thing wrong
    // with this text.
    try {
        keldra::ControllerPack::fromJsonText(deep);
        FAIL() << "a document nested 200000 levels deep was accepted";
    } catch (const keldra::PackError &e) {
        // Looks for a single word only; the exact message and the limit of 64 are pinned by the
        // NestedTooDeep case.
        EXPECT_TRUE(e.message().contains(QStringLiteral("nested"))) << e.message().toStdString();
    }
}
