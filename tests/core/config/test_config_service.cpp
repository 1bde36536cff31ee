// Capture, compare and apply against a scripted device; the export files on disk.
#include "config/config_service.h"
#include "scripted_service.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;

namespace {

class ConfigServiceTest : public ScriptedServiceTest {
protected:
    void SetUp() override {
        make(fastTimings());
        configs = std::make_unique<ConfigService>(*service);
        configs->setExportDirectory(dir.path());
    }
    const ConfigDiff *line(const QList<ConfigDiff> &diffs, const QString &label) {
        for (const auto &d : diffs) {
            if (d.label == label)
                return &d;
        }
        return nullptr;
    }
    QTemporaryDir dir;
    std::unique_ptr<ConfigService> configs;
};

TEST_F(ConfigServiceTest, CaptureRefusesWithoutALink) {
    try {
        runTask(configs->capture());
        FAIL() << "captured without a link";
    } catch (const ConfigFileError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not connected to a controller"));
    }
}

TEST_F(ConfigServiceTest, CaptureOfAControllerWithItsSwitches) {
    registers = {{2, 114}, {1, 7}, {30, 40}, {37, 5}, {39, 2}};
    coils = {{2, true}, {6, false}};
    connectTo();
    int lastDone = 0;
    const auto snapshot = runTask(configs->capture([&](int done, int) { lastDone = done; }));
    EXPECT_EQ(lastDone, 47);
    EXPECT_EQ(snapshot.model, QStringLiteral("Keldra 4410"));
    EXPECT_EQ(snapshot.controllerCode, 114);
    EXPECT_EQ(snapshot.deviceVersion, QStringLiteral("7"));
    ASSERT_GE(snapshot.entries.size(), 4);
    // Switches first, in the coil table's order, with their kind's words.
    EXPECT_EQ(snapshot.entries[0].label, QStringLiteral("cs2"));
    EXPECT_EQ(snapshot.entries[0].value, QStringLiteral("Active"));
    const auto find = [&](const QString &label) {
        for (const auto &e : snapshot.entries) {
            if (e.label == label)
                return e;
        }
        return ConfigEntry{};
    };
    EXPECT_EQ(find(QStringLiteral("cs6")).value, QStringLiteral("OFF"));
    EXPECT_EQ(find(QStringLiteral("sp31")).value, QStringLiteral("4.0"));
    EXPECT_EQ(find(QStringLiteral("sp31")).raw, 40);
    EXPECT_EQ(find(QStringLiteral("sp31")).unit, QStringLiteral("°C"));
    EXPECT_EQ(find(QStringLiteral("sp40")).value, QStringLiteral("Cyclic"));
    EXPECT_EQ(find(QStringLiteral("sp40")).unit, QString()); // a labelled value carries no unit
    EXPECT_EQ(find(QStringLiteral("pv2")).code, QStringLiteral("vEr"));
}

TEST_F(ConfigServiceTest, ScalingDifferencesAreComparedInDegrees) {
    registers = {{2, 114}, {74, 1}, {30, 4}};
    connectTo();
    ConfigSnapshot file = runTask(configs->capture());
    // The file was taken at tenths: 4.0 °C was raw 40 there.
    file.tempScaling = 0.1;
    for (auto &e : file.entries) {
        if (e.label == QStringLiteral("sp31")) {
            e.raw = 40;
            e.value = QStringLiteral("4.0");
        }
    }
    const auto diffs = runTask(configs->compare(file));
    const ConfigDiff *sp = line(diffs, QStringLiteral("sp31"));
    ASSERT_TRUE(sp);
    EXPECT_FALSE(sp->changed);
    EXPECT_EQ(sp->fileRaw, 4);
}

TEST_F(ConfigServiceTest, CompareLinesAndApply) {
    registers = {{2, 114}, {30, 40}, {31, 60}};
    connectTo();
    ConfigSnapshot file = runTask(configs->capture());
    for (auto &e : file.entries) {
        if (e.label == QStringLiteral("sp31"))
            e.raw = 35; // the set point to restore
        if (e.label == QStringLiteral("pv2"))
            e.raw = 99; // a process value that differs
    }
    ConfigEntry tooWide = file.entries.last();
    tooWide.label = QStringLiteral("sp998");
    tooWide.writable = true;
    tooWide.words = 1;
    tooWide.raw = 70000; // would be written wrapped as 4464
    file.entries.append(tooWide);
    file.entries.append({QStringLiteral("sp999"), QStringLiteral("X"), QStringLiteral("Only in file"), 998, 1,
                         QStringLiteral("1"), {}, false, true, ScaleRule::fixed10, 1});
    const auto diffs = runTask(configs->compare(file));
    EXPECT_TRUE(line(diffs, QStringLiteral("sp31"))->applicable());
    EXPECT_TRUE(line(diffs, QStringLiteral("pv2"))->changed);
    EXPECT_FALSE(line(diffs, QStringLiteral("pv2"))->applicable());
    EXPECT_TRUE(line(diffs, QStringLiteral("sp999"))->changed);
    EXPECT_FALSE(line(diffs, QStringLiteral("sp999"))->applicable());
    EXPECT_EQ(line(diffs, QStringLiteral("sp999"))->deviceValue, QStringLiteral("—"));
    EXPECT_FALSE(line(diffs, QStringLiteral("sp998"))->fileRaw);
    EXPECT_FALSE(line(diffs, QStringLiteral("sp998"))->applicable());

    QList<ConfigDiff> chosen;
    for (const auto &d : diffs) {
        if (d.changed)
            chosen.append(d);
    }
    // Read-only: every applicable line fails and nothing reaches the wire.
    link->writes.clear();
    auto failed = runTask(configs->apply(chosen));
    EXPECT_TRUE(failed.contains(QStringLiteral("sp31")));
    for (const auto &w : link->writes)
        EXPECT_NE(quint8(w.bytes.at(1)), 6);

    service->setReadOnly(false);
    failed = runTask(configs->apply(chosen));
    EXPECT_FALSE(failed.contains(QStringLiteral("sp31")));
    EXPECT_TRUE(failed.contains(QStringLiteral("pv2")));
    EXPECT_EQ(registers.value(30), 35);
}

TEST(CompareAcrossWidths, AFileValueMustFitTheRegistersItWouldBeWrittenTo) {
    // The same label, captured once from a map where it spans two registers and once from one
    // where it is a single register: the write goes out with the device's width.
    struct Case {
        const char *name;
        int fileWords, deviceWords;
        qint64 fileRaw;
        std::optional<double> fileScale, deviceScale;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"two words to one, too wide", 2, 1, 65566, {}, {}, std::nullopt}, // would go out as 30
        {"two words to one, fits", 2, 1, 500, {}, {}, 500},
        {"one word to two", 1, 2, 65535, {}, {}, 65535},
        {"scaled past one word", 1, 1, 60000, 1.0, 0.1, std::nullopt}, // 60000 °C in tenths
        {"scaled within one word", 1, 1, 400, 1.0, 0.1, 4000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigEntry base;
        base.label = QStringLiteral("sp31");
        base.addr = 30;
        base.writable = true;
        base.scale = c.fileScale ? ScaleRule::temp : ScaleRule::fixed10;
        ConfigSnapshot device, file;
        device.tempScaling = c.deviceScale;
        file.tempScaling = c.fileScale;
        ConfigEntry d = base, f = base;
        d.words = c.deviceWords;
        d.raw = 7;
        f.words = c.fileWords;
        f.raw = c.fileRaw;
        device.entries = {d};
        file.entries = {f};
        const QList<ConfigDiff> lines = compareSnapshots(device, file);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].fileRaw, c.expected);
        EXPECT_EQ(lines[0].applicable(), c.expected.has_value());
    }
}

TEST(SnapshotFrom, ValuesWithoutARawCountAreNotCaptured) {
    SnapshotInputs in;
    in.model = QStringLiteral("EMT-610");
    ParamDef a, b, c;
    a.addr = 0, b.addr = 2, c.addr = 4;
    a.code = QStringLiteral("A"), b.code = QStringLiteral("B"), c.code = QStringLiteral("C");
    for (ParamDef *def : {&a, &b, &c})
        def->space = RegSpace::input;
    in.params = {a, b, c};
    in.paramValues = {{a.registerKey(), std::numeric_limits<double>::infinity()},
                      {b.registerKey(), -std::numeric_limits<double>::infinity()},
                      {c.registerKey(), 230.5}};
    in.rawOf = [](const ParamDef &, double v) { return std::llround(v); };
    in.unitOf = [](const ParamDef &) { return QString(); };
    in.valueText = [](const ParamDef &, double v) { return QString::number(v); };
    const ConfigSnapshot snapshot = snapshotFrom(in);
    ASSERT_EQ(snapshot.entries.size(), 1);
    EXPECT_EQ(snapshot.entries[0].code, QStringLiteral("C"));
}

TEST_F(ConfigServiceTest, AFileOfAnotherModelIsRefused) {
    registers = {{2, 114}};
    connectTo();
    ConfigSnapshot file;
    file.model = QStringLiteral("RCX 3050");
    try {
        runTask(configs->compare(file));
        FAIL();
    } catch (const ConfigFileError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("That file is from a RCX 3050; this controller is a Keldra 4410"));
    }
}

TEST_F(ConfigServiceTest, LinkSettingsOfScannersAndTheMeterAreLeftAlone) {
    registers = {{2, 30008}};
    connectTo();
    service->setReadOnly(false);
    ConfigDiff id;
    id.label = QStringLiteral("sp2");
    id.code = QStringLiteral("Id");
    id.addr = 1;
    id.writable = true;
    id.changed = true;
    id.deviceRaw = 1;
    id.fileRaw = 5;
    link->writes.clear();
    const auto failed = runTask(configs->apply({id}));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(configs->leftAlone(), QStringList{QStringLiteral("Id")});
    EXPECT_TRUE(link->writes.isEmpty());
}

TEST_F(ConfigServiceTest, ExportWritesAPdfAndAJsonThatReadBack) {
    registers = {{2, 5106}, {52, 40}};
    connectTo();
    const auto snapshot = runTask(configs->capture());
    const auto saved = configs->exportFiles(snapshot);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_TRUE(saved[0].name.endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(saved[1].name.endsWith(QStringLiteral(".json")));
    const auto fromPdf = ConfigService::read(saved[0].path);
    const auto fromJson = ConfigService::read(saved[1].path);
    EXPECT_EQ(fromPdf.entries, snapshot.entries);
    EXPECT_EQ(fromJson.entries, snapshot.entries);
    EXPECT_EQ(fromJson.model, QStringLiteral("VM 140"));
    // Nothing is left under a temporary name.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/")).entryList(QDir::Files).size(), 2);
}

} // namespace
