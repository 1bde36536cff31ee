// Capture, compare and apply against a scripted device; the export files on disk.
#include "config/config_service.h"
#include "scripted_service.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace keldra;
using namespace keldra::test;
using namespace Qt::StringLiterals;

namespace {

// Each test gets its own scripted device: a test fills registers and coils, calls connectTo(),
// then drives configs through runTask(). ConfigService is built on the base fixture's service.
// Members of a derived class are destroyed before those of its base, so configs goes first. A
// register's label is its address plus one (register 30 is sp31), while coils are keyed here by
// the label's own number (coil 6 is cs6).
class ConfigServiceTest : public ScriptedServiceTest {
protected:
    void SetUp() override {
        // make() has to run first, because the next line dereferences service.
        make(fastTimings());
        configs = std::make_unique<ConfigService>(*service);
        configs->setExportDirectory(dir.path());
    }
    // Gives a pointer into diffs, not a copy, so the list must outlive the pointer and stay
    // unmodified. A label with no line gives nullptr, which is why tests that keep the pointer
    // assert it before use.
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

// Gives the line of that label the raw count and text an edited file would hold.
void edit(ConfigSnapshot &file, const QString &label, qint64 raw, const QString &text) {
    // Sets just the raw count and the text. Scale, width, address and the writable mark stay as
    // captured, so a test can make the two disagree on purpose. A label that is not in the file
    // changes nothing and raises no error.
    for (auto &e : file.entries) {
        if (e.label == label) {
            e.raw = raw;
            e.value = text;
        }
    }
}

// No connectTo() here, so the service has no device. The refusal comes as a ConfigFileError thrown
// out of runTask(), not as an empty snapshot that might be exported as if it were real.
TEST_F(ConfigServiceTest, CaptureRefusesWithoutALink) {
    try {
        runTask(configs->capture());
        FAIL() << "captured without a link";
    } catch (const ConfigFileError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not connected to a controller"));
    }
}

TEST_F(ConfigServiceTest, CaptureOfAControllerWithItsSwitches) {
    // Register 2 holds the controller code that selects the model (114 gives Keldra 4410) and
    // register 1 the version that comes back as text. The other values feed the entries checked
    // below: raw 40 in register 30 reads as 4.0 under sp31, and 2 in register 39 reads as a word
    // under sp40.
    registers = {{2, 114}, {1, 7}, {30, 40}, {37, 5}, {39, 2}};
    coils = {{2, true}, {6, false}};
    connectTo();
    int lastDone = 0;
    const auto snapshot = runTask(configs->capture([&](int done, int) { lastDone = done; }));
    EXPECT_EQ(lastDone, 47);
    EXPECT_EQ(snapshot.model, QStringLiteral("Keldra 4410"));
    EXPECT_EQ(snapshot.controllerCode, 114);
    EXPECT_EQ(snapshot.deviceVersion, QStringLiteral("7"));
    // Stops the test here if the list is too short, since the next lines index into it without a
    // check of their own.
    ASSERT_GE(snapshot.entries.size(), 4);
    // Switches first, in the coil table's order, with their kind's words.
    EXPECT_EQ(snapshot.entries[0].label, QStringLiteral("cs2"));
    EXPECT_EQ(snapshot.entries[0].value, QStringLiteral("Active"));
    // Returns a copy, and a default entry when the label is missing, so an absent parameter shows
    // up as a failed text comparison instead of a crash. A default entry also has an empty unit,
    // so the unit check on sp40 means something only together with the value check before it.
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
    // With register 74 at 1 this device counts in whole degrees, so raw 4 in register 30 is 4 °C.
    // The file edited below says 40 at 0.1, which is 4.0 °C and becomes 4 in the device's counts.
    // Comparing the raws 40 and 4 directly would report a difference that does not exist.
    registers = {{2, 114}, {74, 1}, {30, 4}};
    connectTo();
    ConfigSnapshot file = runTask(configs->capture());
    // The file was taken at tenths: 4.0 °C was raw 40 there.
    file.tempScaling = 0.1;
    edit(file, QStringLiteral("sp31"), 40, QStringLiteral("4.0"));
    const auto diffs = runTask(configs->compare(file));
    const ConfigDiff *sp = line(diffs, QStringLiteral("sp31"));
    ASSERT_TRUE(sp);
    EXPECT_FALSE(sp->changed);
    EXPECT_EQ(sp->fileRaw, 4);
}

// Puts the kinds of line a comparison can give side by side: a set point to restore, a process
// value that differs, entries known just to the file, one the file lacks, and one that matches. It
// then applies the whole mixture twice, first with the service read-only and then writable.
TEST_F(ConfigServiceTest, CompareLinesAndApply) {
    registers = {{2, 114}, {30, 40}, {31, 60}};
    connectTo();
    ConfigSnapshot file = runTask(configs->capture());
    for (auto &e : file.entries) {
        if (e.label == QStringLiteral("sp31")) {
            e.raw = 35; // the set point to restore
            e.value = QStringLiteral("3.5");
        }
        if (e.label == QStringLiteral("pv2"))
            e.raw = 99; // a process value that differs
    }
    // Starts from a real entry so that the fields not set here hold plausible values. The raw
    // count does not fit the single word claimed for it, so the line ends up with no fileRaw at
    // all instead of a truncated one.
    ConfigEntry tooWide = file.entries.last();
    tooWide.label = QStringLiteral("sp998");
    tooWide.writable = true;
    tooWide.words = 1;
    tooWide.raw = 70000; // would be written wrapped as 4464
    file.entries.append(tooWide);
    // Filled by position, so this line depends on the order of ConfigEntry's members. The entry is
    // writable and its value is small; what stops it from being applied is that the device has no
    // such parameter, shown as a dash in the device column.
    file.entries.append({QStringLiteral("sp999"), QStringLiteral("X"), QStringLiteral("Only in file"), 998, 1,
                         QStringLiteral("1"), {}, false, true, ScaleRule::fixed10, 1});
    file.entries.removeIf([](const ConfigEntry &e) { return e.label == QStringLiteral("sp33"); });
    const auto diffs = runTask(configs->compare(file));
    EXPECT_TRUE(line(diffs, QStringLiteral("sp31"))->applicable());
    EXPECT_EQ(line(diffs, QStringLiteral("sp31"))->fileValue, QStringLiteral("3.5"));
    EXPECT_TRUE(line(diffs, QStringLiteral("pv2"))->changed);
    EXPECT_FALSE(line(diffs, QStringLiteral("pv2"))->applicable());
    EXPECT_TRUE(line(diffs, QStringLiteral("sp999"))->changed);
    EXPECT_FALSE(line(diffs, QStringLiteral("sp999"))->applicable());
    EXPECT_EQ(line(diffs, QStringLiteral("sp999"))->deviceValue, QStringLiteral("—"));
    EXPECT_FALSE(line(diffs, QStringLiteral("sp998"))->fileRaw);
    EXPECT_FALSE(line(diffs, QStringLiteral("sp998"))->applicable());
    // A parameter of the device that the file does not hold is no match, and nothing to write.
    EXPECT_TRUE(line(diffs, QStringLiteral("sp33"))->changed);
    EXPECT_EQ(line(diffs, QStringLiteral("sp33"))->fileValue, QStringLiteral("—"));
    EXPECT_FALSE(line(diffs, QStringLiteral("sp33"))->applicable());
    EXPECT_FALSE(line(diffs, QStringLiteral("sp32"))->changed);

    // Takes every changed line, including those that are not applicable. apply() therefore has to
    // sort them itself: pv2 must come back as a failure while sp31 is still written.
    QList<ConfigDiff> chosen;
    for (const auto &d : diffs) {
        if (d.changed)
            chosen.append(d);
    }
    // Read-only: every applicable line fails and nothing reaches the wire.
    link->writes.clear();
    ApplyReport report = runTask(configs->apply(chosen));
    EXPECT_TRUE(report.failedLabels().contains(QStringLiteral("sp31")));
    EXPECT_TRUE(report.written.isEmpty());
    for (const auto &w : link->writes)
        EXPECT_NE(quint8(w.bytes.at(1)), 6);

    // The same list is applied again without a new comparison. That is allowed because the
    // connected device is still the one it was compared with.
    service->setReadOnly(false);
    report = runTask(configs->apply(chosen));
    // Compared as a whole list, so a second written label would fail the test as surely as a
    // missing sp31. The register is checked too, to show that the value reached the device and not
    // just the report.
    EXPECT_EQ(report.written, QStringList{QStringLiteral("sp31")});
    EXPECT_TRUE(report.failedLabels().contains(QStringLiteral("pv2")));
    EXPECT_EQ(registers.value(30), 35);
}

// compareSnapshots() works on two snapshots alone, so these cases need neither a link nor the
// fixture.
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
    // A single register takes -32768 to 65535, the signed and unsigned ranges together, and a
    // count outside that gives no fileRaw. The fit is judged after rescaling: 400 whole degrees
    // become 400 × 1.0 / 0.1 = 4000 and fit, while 60000 become 600000 and do not, although 60000
    // itself would.
    const Case cases[] = {
        {"two words to one, too wide", 2, 1, 65566, {}, {}, std::nullopt}, // would go out as 30
        {"two words to one, fits", 2, 1, 500, {}, {}, 500},
        {"one word at its top", 1, 1, 65535, {}, {}, 65535},
        {"one word one past its top", 1, 1, 65536, {}, {}, std::nullopt}, // would go out as 0
        {"one word at its bottom", 1, 1, -32768, {}, {}, -32768},
        {"one word one past its bottom", 1, 1, -32769, {}, {}, std::nullopt},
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
        // Tests whether a scale is given, not its value. Rows without one use a fixed scale, so
        // their raw counts are compared as they stand; rows with one go through the temperature
        // conversion.
        base.scale = c.fileScale ? ScaleRule::temp : ScaleRule::fixed10;
        ConfigSnapshot device, file;
        device.tempScaling = c.deviceScale;
        file.tempScaling = c.fileScale;
        // Both entries are copied once the shared fields are set, so they pair up as one parameter
        // and differ just in width and raw count.
        ConfigEntry d = base, f = base;
        d.words = c.deviceWords;
        // No row expects 7, so each line counts as changed, and applicable() then depends on the
        // fit alone.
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

TEST(CompareAcrossScalings, ATenthOfADegreeIsADifference) {
    // The device at whole degrees holds 4 °C as raw 4; the file, taken at tenths, says 4.0, 4.1
    // or 3.9 (raw 40, 41, 39).
    for (const auto &[fileRaw, changed] : {std::pair{40, false}, {41, true}, {39, true}}) {
        SCOPED_TRACE(fileRaw);
        ConfigEntry d;
        d.label = QStringLiteral("sp31");
        d.addr = 30;
        d.writable = true;
        d.scale = ScaleRule::temp;
        d.words = 1;
        // Copied before either raw is set, so that label, address, scale and width are the same on
        // both sides.
        ConfigEntry f = d;
        d.raw = 4;
        f.raw = fileRaw;
        ConfigSnapshot device, file;
        device.tempScaling = 1.0;
        file.tempScaling = 0.1;
        device.entries = {d};
        file.entries = {f};
        const QList<ConfigDiff> lines = compareSnapshots(device, file);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].changed, changed);
    }
}

// Feeds snapshotFrom() directly, with lambdas in place of a service. An infinity has no whole
// count and the result of llround() for it is unspecified, so an entry made from one would carry
// an arbitrary raw that a later apply could try to write. Such values are left out, and the finite
// 230.5 stays.
TEST(SnapshotFrom, ValuesWithoutARawCountAreNotCaptured) {
    SnapshotInputs in;
    in.model = QStringLiteral("EMT-610");
    ParamDef a, b, c;
    a.addr = 0, b.addr = 2, c.addr = 4;
    a.code = QStringLiteral("A"), b.code = QStringLiteral("B"), c.code = QStringLiteral("C");
    // Done before the definitions are copied into in.params and before registerKey() is asked of
    // them; a change made afterwards would not reach the copies in the list.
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

// A different model stops compare() itself with an error, and no list of lines is returned. The
// file needs no entries for this, since the model name alone decides. A matching model with
// another controller code is treated more mildly: it is compared but not applied.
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
    // A scanner's device ID, baud rate and parity are its registers 1, 3 and 4; the meter's slave
    // ID, baud rate and parity its 13, 14 and 15. Written from a file they would cut the link;
    // the meter's neighbours 12 and 16 are ordinary settings.
    struct Case {
        const char *label;
        QMap<int, quint16> device;
        QMap<QString, qint64> file; // line label -> the file's raw
        QStringList leftAlone;
        QStringList written;
        QList<int> writtenAt; // the registers of the frames that went out
    };
    // leftAlone lists parameter codes such as Id, while file and written use line labels such as
    // sp14. With a label one above its address, sp14 to sp16 are the meter's registers 13 to 15,
    // and sp13 and sp17 are the neighbours 12 and 16 that must go out.
    const Case cases[] = {
        {"scanner",
         {{2, 30008}, {1, 1}},
         {{u"sp2"_s, 5}, {u"sp4"_s, 1}, {u"sp5"_s, 1}},
         {u"Id"_s, u"BD"_s, u"prt"_s},
         {},
         {}},
        {"meter",
         {{2, 30014}, {13, 1}},
         {{u"sp13"_s, 3}, {u"sp14"_s, 5}, {u"sp15"_s, 1}, {u"sp16"_s, 1}, {u"sp17"_s, 9}},
         {u"Id"_s, u"bd"_s, u"prt"_s},
         {u"sp13"_s, u"sp17"_s},
         {12, 16}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Ends the previous case's connection before the registers are replaced, so that
        // connectTo() identifies the new device. In the first round nothing is connected yet, so
        // disconnect() has to accept that as well.
        runTask(service->disconnect());
        registers = c.device;
        connectTo();
        service->setReadOnly(false);
        ConfigSnapshot file = runTask(configs->capture());
        for (auto &e : file.entries) {
            if (c.file.contains(e.label)) {
                e.raw = c.file.value(e.label);
                // The text is rewritten along with the raw count because a line whose text and raw
                // disagree is refused, and these lines must be applicable.
                e.value = QString::number(e.raw);
            }
        }
        const auto diffs = runTask(configs->compare(file));
        QList<ConfigDiff> chosen;
        // QMap gives its keys in sorted order, so the lines are applied by ascending label. The
        // expected lists above rely on that.
        for (const QString &label : c.file.keys()) {
            const ConfigDiff *d = line(diffs, label);
            ASSERT_TRUE(d) << label.toStdString();
            // The comparison finds nothing wrong with link settings; they pass as applicable here.
            // It is apply() that sets them aside, which is why leftAlone() is read after it, and
            // being set aside does not count as a failure.
            ASSERT_TRUE(d->applicable()) << label.toStdString() << ": " << d->refusal.toStdString();
            chosen.append(*d);
        }
        link->writes.clear();
        const ApplyReport report = runTask(configs->apply(chosen));
        EXPECT_TRUE(report.failed.isEmpty());
        EXPECT_EQ(configs->leftAlone(), c.leftAlone);
        EXPECT_EQ(report.written, c.written);
        QList<int> writtenAt;
        for (const auto &w : link->writes) {
            // Keeps single register writes and joins the two address bytes, high byte first: 0x00
            // and 0x0C give 12. The casts matter because QByteArray::at() returns char, which may
            // be signed.
            if (quint8(w.bytes.at(1)) == 6)
                writtenAt.append((quint8(w.bytes.at(2)) << 8) | quint8(w.bytes.at(3)));
        }
        EXPECT_EQ(writtenAt, c.writtenAt);
    }
}

TEST_F(ConfigServiceTest, ApplyNeedsTheComparisonsOwnDevice) {
    registers = {{2, 114}, {30, 40}};
    connectTo();
    service->setReadOnly(false);
    // Built by hand and marked writable and changed, with 3000 standing for 300 degrees. It is
    // used twice: before any comparison, where apply() throws, and after one, where the line alone
    // fails.
    ConfigDiff forged;
    forged.label = QStringLiteral("sp31");
    forged.addr = 30;
    forged.writable = forged.changed = true;
    forged.deviceRaw = 40;
    forged.fileRaw = 3000;
    forged.fileNumber = 300;
    // Lines made up without a comparison are not written.
    EXPECT_THROW(runTask(configs->apply({forged})), ConfigFileError);

    ConfigSnapshot file = runTask(configs->capture());
    edit(file, QStringLiteral("sp31"), 55, QStringLiteral("5.5"));
    const auto diffs = runTask(configs->compare(file));
    ASSERT_TRUE(line(diffs, QStringLiteral("sp31"))->applicable());
    // Another slave is another device: the comparison made with slave 1 goes to no one.
    runTask(service->applyPortSettings(service->baud(), service->parity(), 2));
    link->writes.clear();
    try {
        runTask(configs->apply(diffs));
        FAIL() << "applied to another device";
    } catch (const ConfigFileError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("The connected device has changed since the comparison, so nothing was written - compare again"));
    }
    // Not even a read goes out: the device is checked before apply() sends its first frame.
    EXPECT_TRUE(link->writes.isEmpty());
    // A forged line is checked when it is written, whatever the comparison said of it.
    runTask(service->applyPortSettings(service->baud(), service->parity(), 1));
    // Back on slave 1, a fresh comparison is made, so apply() now accepts the call and goes on to
    // judge the line itself. The bad value then ends up in report.failed with its reason, and no
    // exception is thrown.
    const auto again = runTask(configs->compare(file));
    link->writes.clear();
    const ApplyReport report = runTask(configs->apply({forged}));
    EXPECT_EQ(report.failed.size(), 1);
    EXPECT_EQ(report.failed.first().message, QStringLiteral("Value must be between -50.0 and 150.0 °C"));
    EXPECT_TRUE(link->writes.isEmpty());
}

TEST_F(ConfigServiceTest, EachFileLineIsReadThroughTheFilesOwnScalingAndChecked) {
    // RCX 1800T: the set point stays above QFS (0.0) and below HS (10.0); its resolution register
    // is 104 (1 = whole degrees).
    struct Case {
        const char *label;
        double fileScaling;   // the file's temperature scaling
        quint16 deviceRes;    // the device's resolution register: 1 = whole degrees
        quint16 deviceSp;     // what the device's SP register holds
        qint64 fileRaw;
        QString fileText;
        QString refusal;      // empty: applicable
        QString fileValue;    // what the file column shows: the value a write would send
        qint64 sent;          // the raw a write sends
    };
    // The documented range is one degree inside the two neighbours: QFS 0.0 and HS 10.0 give 1.0
    // to 9.0. A row's raw count is read through the file's scaling and must agree with its text:
    // 3000 at 0.1 is 300.0, so a text of 5.5 is refused for the mismatch before the range is
    // mentioned. The sent column is checked just for rows without a refusal.
    const Case cases[] = {
        {"tenths to tenths", 0.1, 0, 40, 55, QStringLiteral("5.5"), {}, QStringLiteral("5.5"), 55},
        {"text disagrees with raw", 0.1, 0, 40, 3000, QStringLiteral("5.5"),
         QStringLiteral("The file says 5.5 but its raw count 3000 stands for 300.0°C"), QStringLiteral("300.0"), 3000},
        {"out of the documented range", 0.1, 0, 40, 3000, QStringLiteral("300.0"),
         QStringLiteral("Value must be between 1.0 and 9.0 °C"), QStringLiteral("300.0"), 3000},
        {"above HS - 1", 0.1, 0, 40, 95, QStringLiteral("9.5"), QStringLiteral("Value must be between 1.0 and 9.0 °C"),
         QStringLiteral("9.5"), 95},
        // A raw count is a signed word: 32767 is the largest value, 32768 the most negative one.
        {"the largest word", 0.1, 0, 40, 32767, QStringLiteral("3276.7"),
         QStringLiteral("Value must be between 1.0 and 9.0 °C"), QStringLiteral("3276.7"), 32767},
        {"the most negative word", 0.1, 0, 40, 32768, QStringLiteral("-3276.8"),
         QStringLiteral("Value must be between 1.0 and 9.0 °C"), QStringLiteral("-3276.8"), 32768},
        {"tenths onto whole degrees", 0.1, 1, 4, 55, QStringLiteral("5.5"),
         QStringLiteral("Decimals are not allowed for this parameter"), QStringLiteral("5.5"), 6},
        // Rounded to the device's whole degrees, 4.1 would be the 4 it holds: still a difference it
        // cannot take, not a match, and shown as the file wrote it.
        {"tenths onto whole degrees, rounding to what it holds", 0.1, 1, 4, 41, QStringLiteral("4.1"),
         QStringLiteral("Decimals are not allowed for this parameter"), QStringLiteral("4.1"), 4},
        // A whole-degree controller that keeps its set point in tenths: 400 reads 40.0.
        {"tenths-held onto tenths", 1.0, 0, 40, 80, QStringLiteral("8.0"), {}, QStringLiteral("8.0"), 80},
        {"tenths onto tenths-held", 0.1, 1, 400, 55, QStringLiteral("5.5"), {},
         QStringLiteral("5.5"), 55},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        runTask(service->disconnect());
        // Register 35 holds HS as 100 (10.0) and register 72 holds QFS as 0. Everything is set
        // again in each round, because an accepted row leaves its new set point behind in register
        // 30.
        registers = {{2, 1001}, {104, c.deviceRes}, {35, 100}, {72, 0}, {30, c.deviceSp}};
        connectTo();
        service->setReadOnly(false);
        ConfigSnapshot file = runTask(configs->capture());
        // The capture carries the device's own scaling, and this replaces it for the whole file.
        // The other temperature lines are then read through it too, but the test looks at sp31
        // alone.
        file.tempScaling = c.fileScaling;
        edit(file, QStringLiteral("sp31"), c.fileRaw, c.fileText);
        const auto diffs = runTask(configs->compare(file));
        const ConfigDiff *sp = line(diffs, QStringLiteral("sp31"));
        ASSERT_TRUE(sp);
        // Holds for refused rows as well: a value that cannot be written still shows as a
        // difference, so that it is not mistaken for a match.
        EXPECT_TRUE(sp->changed);
        EXPECT_EQ(sp->refusal, c.refusal);
        EXPECT_EQ(sp->fileValue, c.fileValue);
        EXPECT_EQ(sp->applicable(), c.refusal.isEmpty());
        link->writes.clear();
        // A refused line is handed over on purpose. apply() must report it as failed and send
        // nothing, whether or not the caller filtered it out.
        const ApplyReport report = runTask(configs->apply({*sp}));
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(report.written, QStringList{QStringLiteral("sp31")});
            EXPECT_EQ(registers.value(30), c.sent);
        } else {
            EXPECT_EQ(report.failedLabels(), QStringList{QStringLiteral("sp31")});
            EXPECT_TRUE(link->writes.isEmpty());
        }
    }
}

// The mute coil cs2 and the defrost switch cs6 both differ from the file, and just the second is a
// setting. The test first applies honest lines from a comparison, then lines whose command mark
// was removed or never set.
TEST_F(ConfigServiceTest, CommandSwitchesAreShownButNeverWritten) {
    registers = {{2, 114}};
    coils = {{2, false}, {6, false}};
    connectTo();
    service->setReadOnly(false);
    // Taken while both coils are off, so the file asks for both to be off. Since the coils are
    // changed afterwards, compare() has to read the device again to see the difference.
    const ConfigSnapshot healthy = runTask(configs->capture());
    // The alarm comes on: the mute coil reads active. The file says "Clear".
    coils[2] = true;
    coils[6] = true;
    const auto diffs = runTask(configs->compare(healthy));
    const ConfigDiff *mute = line(diffs, QStringLiteral("cs2"));
    ASSERT_TRUE(mute);
    EXPECT_TRUE(mute->changed);
    EXPECT_TRUE(mute->command);
    EXPECT_FALSE(mute->applicable());
    EXPECT_TRUE(line(diffs, QStringLiteral("cs6"))->applicable());
    link->writes.clear();
    const ApplyReport report = runTask(configs->apply(diffs));
    EXPECT_TRUE(report.failedLabels().contains(QStringLiteral("cs2")));
    EXPECT_EQ(report.written, QStringList{QStringLiteral("cs6")});
    for (const auto &w : link->writes) {
        // Function 5 is write single coil. Coils go out at one less than their label's number, so
        // cs6 is address 5 in the frame and the mute cs2 would be 1.
        if (quint8(w.bytes.at(1)) == 5) {
            EXPECT_EQ(quint8(w.bytes.at(3)), 5) << "a coil other than cs6 was written";
        }
    }
    EXPECT_TRUE(coils.value(2)) << "the alarm was muted by a file";

    // Lines that no comparison made, or whose marks were edited away, are judged by the device's
    // own definitions when they are written: the mute, and the factory reset (FS, register 77).
    ConfigDiff forgedMute = *mute;
    forgedMute.command = false;
    forgedMute.refusal.clear();
    forgedMute.fileRaw = 0;
    forgedMute.fileNumber = 0;
    ConfigDiff reset;
    reset.label = QStringLiteral("sp78");
    reset.addr = 77;
    reset.writable = reset.changed = true;
    reset.deviceRaw = 0;
    reset.fileRaw = 1;
    reset.fileNumber = 1;
    // Makes sure the forged lines get past the check a line makes of itself. Without this, a
    // refusal below could come from the line's own marks and would prove nothing about the
    // device's definitions.
    ASSERT_TRUE(forgedMute.applicable() && reset.applicable());
    link->writes.clear();
    const ApplyReport forged = runTask(configs->apply({forgedMute, reset}));
    // Both are reported line by line, with no exception, because the comparison above belongs to
    // the connected device.
    ASSERT_EQ(forged.failed.size(), 2);
    for (const ApplyIssue &issue : forged.failed)
        EXPECT_TRUE(issue.message.startsWith(QStringLiteral("A command, not a setting"))) << issue.label.toStdString();
    EXPECT_TRUE(link->writes.isEmpty());
    EXPECT_TRUE(coils.value(2));
}

TEST_F(ConfigServiceTest, ASwitchLineIsReadThroughItsRawCount) {
    // Compressor Defrost (cs6), a latching switch, is off on the device.
    struct Case {
        const char *label;
        qint64 raw;
        QString text;
        QString refusal; // empty: applicable, and written
    };
    // A switch has two raw states, 0 and 1, and the raw count is the reference against which the
    // text is checked. Raw 1 with the text OFF is refused as a contradiction, and raw 2 is refused
    // even though its text is a valid word.
    const Case cases[] = {
        {"on", 1, QStringLiteral("ON"), {}},
        {"text that disagrees with its raw", 1, QStringLiteral("OFF"),
         QStringLiteral("The file says OFF but its raw count 1 stands for ON")},
        {"a raw count that is no switch state", 2, QStringLiteral("ON"),
         QStringLiteral("The file's raw count 2 is not a switch state")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        runTask(service->disconnect());
        registers = {{2, 114}};
        // Set back to off in each round, since the first case switches it on; left on, it would
        // spoil the check of the coil for the refused cases.
        coils = {{6, false}};
        connectTo();
        service->setReadOnly(false);
        ConfigSnapshot file = runTask(configs->capture());
        edit(file, QStringLiteral("cs6"), c.raw, c.text);
        const auto diffs = runTask(configs->compare(file));
        const ConfigDiff *defrost = line(diffs, QStringLiteral("cs6"));
        ASSERT_TRUE(defrost);
        EXPECT_EQ(defrost->refusal, c.refusal);
        EXPECT_EQ(defrost->applicable(), c.refusal.isEmpty());
        link->writes.clear();
        const ApplyReport report = runTask(configs->apply({*defrost}));
        EXPECT_EQ(report.written.isEmpty(), !c.refusal.isEmpty());
        EXPECT_EQ(coils.value(6), c.refusal.isEmpty());
        if (!c.refusal.isEmpty()) {
            EXPECT_TRUE(link->writes.isEmpty());
        }
    }
}

TEST_F(ConfigServiceTest, AFileOfAnotherControllerCodeIsComparedButNotApplied) {
    registers = {{2, 5002}, {30, 40}};
    connectTo();
    service->setReadOnly(false);
    ConfigSnapshot file = runTask(configs->capture());
    // Just the code is changed, so the file still names the same model and passes that check. The
    // comparison then returns its lines as usual, and applyRefusal() holds the reason why apply()
    // will throw.
    file.controllerCode = 3050;
    const auto diffs = runTask(configs->compare(file));
    ASSERT_TRUE(configs->applyRefusal());
    EXPECT_EQ(*configs->applyRefusal(),
              QStringLiteral("That file is from controller code 3050; this controller reports code 5002, so it will not be applied"));
    link->writes.clear();
    EXPECT_THROW(runTask(configs->apply(diffs)), ConfigFileError);
    EXPECT_TRUE(link->writes.isEmpty());
}

// A write has more outcomes than written or failed. One that was acknowledged but reads back
// differently goes to notHeld, and one without any answer goes to unconfirmed, since the
// controller may have taken it.
TEST_F(ConfigServiceTest, AValueTheControllerDoesNotKeepOrDoesNotConfirmIsNotWritten) {
    struct Case {
        const char *label;
        bool answers; // the controller answers at all; when it does, it keeps its set point
        QString message;
        QString summary;
    };
    const Case cases[] = {
        {"keeps its old value", true, QStringLiteral("Written, but the controller reports 4.0°C"),
         QStringLiteral("Wrote 0 of 1 · not held: sp31")},
        {"answers nothing", false,
         QStringLiteral("Not confirmed: no answer from the controller (Timeout), so whether it took the value is not known"),
         QStringLiteral("Wrote 0 of 1 · not confirmed: sp31")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        runTask(service->disconnect());
        registers = {{2, 114}, {30, 40}};
        connectTo();
        service->setReadOnly(false);
        ConfigSnapshot file = runTask(configs->capture());
        edit(file, QStringLiteral("sp31"), 55, QStringLiteral("5.5"));
        const auto diffs = runTask(configs->compare(file));
        // Installed after the comparison, which still needs the ordinary answers. The case is
        // captured by value because the link keeps this function beyond the statement that sets
        // it.
        link->responder = [this, c](const QByteArray &frame) {
            if (!c.answers)
                return;
            // Echoing the frame is how Modbus confirms a single register write. The register map
            // is not touched, so the read that follows still gives 40 and the report says 4.0°C
            // although 5.5 was sent.
            if (quint8(frame.at(1)) == 6) {
                link->injectLater(frame, std::chrono::milliseconds(2));
                return;
            }
            link->injectLater(registerReply(1, 3, {registers.value(30)}), std::chrono::milliseconds(2));
        };
        const ApplyReport report = runTask(configs->apply({*line(diffs, QStringLiteral("sp31"))}));
        EXPECT_TRUE(report.written.isEmpty());
        EXPECT_TRUE(report.failed.isEmpty());
        const QList<ApplyIssue> &issues = c.answers ? report.notHeld : report.unconfirmed;
        ASSERT_EQ(issues.size(), 1);
        EXPECT_EQ(issues.first().message, c.message);
        EXPECT_EQ(report.summary(), c.summary);
        EXPECT_FALSE(report.allWritten());
        // Puts the ordinary answers back, so that the silent or stubborn responder does not
        // outlive its case.
        answerFrom(registers);
    }
}

TEST_F(ConfigServiceTest, ExportWritesAPdfAndAJsonThatReadBack) {
    registers = {{2, 5106}, {52, 40}};
    connectTo();
    const auto snapshot = runTask(configs->capture());
    const auto saved = configs->exportFiles(snapshot);
    // The order of the result is fixed, the PDF first and the JSON second. The size is asserted
    // before either is indexed.
    ASSERT_EQ(saved.size(), 2);
    EXPECT_TRUE(saved[0].name.endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(saved[1].name.endsWith(QStringLiteral(".json")));
    const auto fromPdf = ConfigService::read(saved[0].path);
    const auto fromJson = ConfigService::read(saved[1].path);
    // The PDF holds the full entries and not just a printed table: read() takes either kind of
    // file and gives back a list equal to the captured one.
    EXPECT_EQ(fromPdf.entries, snapshot.entries);
    EXPECT_EQ(fromJson.entries, snapshot.entries);
    EXPECT_EQ(fromJson.model, QStringLiteral("VM 140"));
    // Nothing is left under a temporary name.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/")).entryList(QDir::Files).size(), 2);
}

} // namespace
