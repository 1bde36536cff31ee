/*
 * Drives a small stored list of BLE bridges through its public calls and checks the list, the
 * change signal, the log and the JSON file on disk. Remembering puts an entry in front and saves,
 * while loading reads the file back in. Most tests share a fixture whose store writes into its own
 * temporary folder, and a second store on the same folder shows what really reached the disk.
 * Failures are counted by a message handler that is installed while a test needs it. The closing
 * tests check how times are read, written and labelled, using fixed times.
 */
#include "link/ble_central.h"
#include "link/known_bridges.h"
#include "link/link_types.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds these overloads through the argument's namespace, which for QString is the
// global one, so they must stay outside the anonymous namespace below.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
// Prints a list on one line, for instance [ble:A2 | ble:A1], so a wrong order is easy to see in a
// failure.
void PrintTo(const QStringList &list, std::ostream *os) {
    *os << "[" << list.join(QStringLiteral(" | ")).toStdString() << "]";
}

using namespace keldra;

namespace {

// Collects the lines written to the bridge list's log category while it lives.
class BridgeLog {
public:
    // Sets the pointer before installing the handler, so that the first message already finds its
    // collector. Keep only one instance alive at a time: there is a single pointer, and the
    // destructor sets it to null instead of putting an earlier collector back.
    BridgeLog() {
        _active = this;
        _previous = qInstallMessageHandler(&BridgeLog::_handle);
    }
    // Takes the handler out first and clears the pointer after, the reverse of the constructor.
    ~BridgeLog() {
        qInstallMessageHandler(_previous);
        _active = nullptr;
    }
    // Message texts only, in order of arrival; severity and category are not kept.
    QStringList lines;

private:
    // Static because Qt takes a plain function pointer, which is why the collector is reached
    // through _active. Messages of other categories are dropped, not passed on to the previous
    // handler.
    static void _handle(QtMsgType, const QMessageLogContext &context, const QString &message) {
        if (_active && context.category && qstrcmp(context.category, "keldra.bridges") == 0)
            _active->lines.append(message);
    }
    static inline BridgeLog *_active = nullptr;
    QtMessageHandler _previous = nullptr;
};

SerialDeviceInfo bridgeInfo(const QString &address, const QString &name = {}) {
    return SerialDeviceInfo::knownWinBluetooth(address, name);
}

// Reduces a list to ids in their order, so that tests can compare it without the times, which come
// from the clock.
QStringList idsOf(const QList<KnownBridge> &bridges) {
    QStringList ids;
    for (const KnownBridge &b : bridges)
        ids.append(b.id);
    return ids;
}

// A failed assertion here leaves only this helper, not the calling test. The file is closed when
// the function returns, so the content is on disk before the caller loads it.
void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that cannot be opened reads as empty, the same as one with no content.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class KnownBridgesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString file() const { return dir.filePath(QStringLiteral("bridges.json")); }

    // Must stay declared before store: members are built in this order, and the store's
    // initialiser already asks for the folder's path. Destruction runs backwards, so the folder
    // outlives the store.
    QTemporaryDir dir;
    KnownBridges store{dir.path()};
};

TEST_F(KnownBridgesTest, RememberKeepsTheFourNewestFirstAndSavesThem) {
    int notified = 0;
    QObject::connect(&store, &KnownBridges::changed, [&] { ++notified; });
    for (const char *address : {"A1", "A2", "A3", "A4", "A5"})
        store.remember(bridgeInfo(QString::fromLatin1(address)));

    const QStringList newestFirst{QStringLiteral("ble:A5"), QStringLiteral("ble:A4"), QStringLiteral("ble:A3"),
                                  QStringLiteral("ble:A2")};
    EXPECT_EQ(idsOf(store.bridges()), newestFirst);
    // One signal per call: pushing A1 out when A5 arrives does not add a sixth.
    EXPECT_EQ(notified, 5);

    KnownBridges reloaded(dir.path());
    reloaded.load();
    EXPECT_EQ(idsOf(reloaded.bridges()), newestFirst);
}

TEST_F(KnownBridgesTest, RememberingAgainMovesToTheFrontWithANewTimeAndName) {
    store.remember(bridgeInfo(QStringLiteral("A1"), QStringLiteral("Old name")));
    store.remember(bridgeInfo(QStringLiteral("A2")));
    store.remember(bridgeInfo(QStringLiteral("A3")));
    // The list is A3, A2, A1 at this point, so the last entry is A1 and this is the time it was
    // first remembered.
    const QDateTime before = store.bridges().last().lastSeen;

    store.remember(bridgeInfo(QStringLiteral("A1"), QStringLiteral("Cold room 2")));
    const QList<KnownBridge> bridges = store.bridges();
    EXPECT_EQ(idsOf(bridges),
              (QStringList{QStringLiteral("ble:A1"), QStringLiteral("ble:A3"), QStringLiteral("ble:A2")}));
    EXPECT_EQ(bridges[0].name, QStringLiteral("Cold room 2"));
    // Not strictly greater, because both calls can fall within the same millisecond.
    EXPECT_GE(bridges[0].lastSeen, before);
}

TEST_F(KnownBridgesTest, SerialPortsAreNotRemembered) {
    int notified = 0;
    QObject::connect(&store, &KnownBridges::changed, [&] { ++notified; });
    store.remember(SerialDeviceInfo::desktop(QStringLiteral("/dev/ttyUSB0")));
    EXPECT_TRUE(store.bridges().isEmpty());
    EXPECT_EQ(notified, 0);
    // The port is turned away before any save, so not even an empty list is written.
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(KnownBridgesTest, WritesCompactJsonWithMillisecondTimes) {
    store.remember(bridgeInfo(QStringLiteral("C0:FF:EE:00:00:01"), QStringLiteral("Bridge \"A\"")));
    const QString text = QString::fromUtf8(readFile(file()));
    // Anchored at both ends, so extra entries, spaces or another key order fail. The time is
    // matched by its shape alone because it comes from the clock.
    static const QRegularExpression expected(
        QStringLiteral(R"(^\{"bridges":\[\{"id":"ble:C0:FF:EE:00:00:01","name":"Bridge \\"A\\"",)"
                       R"("lastSeen":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}"\}\]\}$)"));
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();
    EXPECT_EQ(store.filePath(), file());
}

TEST_F(KnownBridgesTest, LoadKeepsGoodEntriesNewestFirstAndDropsTheRest) {
    // Three of the ten entries survive: OLD, NEW and NONAME. FEB30 has the right shape but names
    // no real day, and one bad entry must not cost its neighbours.
    writeFile(file(), R"({"bridges":[
        {"id":"ble:OLD","name":"Old","lastSeen":"2024-01-02T03:04:05.006"},
        {"id":"port:/dev/ttyUSB0","name":"Adapter","lastSeen":"2024-06-01T00:00:00.000"},
        {"id":"ble:BAD","name":"Bad date","lastSeen":"yesterday"},
        {"id":"ble:FEB30","name":"No such day","lastSeen":"2024-02-30T10:00:00.000"},
        {"name":"No id","lastSeen":"2024-06-01T00:00:00.000"},
        {"id":17,"lastSeen":"2024-06-01T00:00:00.000"},
        {"id":"ble:","name":"No address","lastSeen":"2024-06-01T00:00:00.000"},
        42,
        {"id":"ble:NEW","name":"New","lastSeen":"2024-05-06T07:08:09.123456"},
        {"id":"ble:NONAME","lastSeen":"2024-03-01T12:00:00.000"}
    ]})");
    int notified = 0;
    QObject::connect(&store, &KnownBridges::changed, [&] { ++notified; });
    store.load();

    const QList<KnownBridge> bridges = store.bridges();
    EXPECT_EQ(idsOf(bridges),
              (QStringList{QStringLiteral("ble:NEW"), QStringLiteral("ble:NONAME"), QStringLiteral("ble:OLD")}));
    ASSERT_EQ(bridges.size(), 3);
    EXPECT_EQ(bridges[0].lastSeen, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 123)));
    EXPECT_EQ(bridges[1].name, QString());
    EXPECT_EQ(bridges[2].name, QStringLiteral("Old"));
    // One signal for the whole load, not one for each entry kept.
    EXPECT_EQ(notified, 1);
}

TEST_F(KnownBridgesTest, LoadKeepsTheFourNewestOnceEach) {
    // The older copy of A5, at noon on 4 January, is newer than A4. If it counted as an entry of
    // its own it would take second place and push A2 out.
    writeFile(file(), R"({"bridges":[
        {"id":"ble:A1","lastSeen":"2024-01-01T00:00:00.000"},
        {"id":"ble:A2","lastSeen":"2024-01-02T00:00:00.000"},
        {"id":"ble:A3","lastSeen":"2024-01-03T00:00:00.000"},
        {"id":"ble:A4","lastSeen":"2024-01-04T00:00:00.000"},
        {"id":"ble:A5","lastSeen":"2024-01-05T00:00:00.000"},
        {"id":"ble:A5","name":"Older copy","lastSeen":"2024-01-04T12:00:00.000"}
    ]})");
    store.load();
    EXPECT_EQ(idsOf(store.bridges()), (QStringList{QStringLiteral("ble:A5"), QStringLiteral("ble:A4"),
                                                   QStringLiteral("ble:A3"), QStringLiteral("ble:A2")}));
    EXPECT_EQ(store.bridges().constFirst().name, QString());
}

TEST_F(KnownBridgesTest, ABadFileLeavesTheListAsItWas) {
    store.remember(bridgeInfo(QStringLiteral("A1"), QStringLiteral("Kept")));
    const QList<KnownBridge> before = store.bridges();
    const QByteArray contents[] = {
        "{\"bridges\":[{\"id\":\"ble:X\"", // cut short
        "not json at all",
        "",
        "[{\"id\":\"ble:X\",\"lastSeen\":\"2024-01-01T00:00:00.000\"}]", // not an object
        "\"bridges\"",
        "{}",
        "{\"bridges\":{\"id\":\"ble:X\"}}", // not an array
        "{\"bridges\":null}",
        "\xff\xfe\x00\x01 binary",
        "{\"bridges\":[{\"id\":\"ble:\xc3\x28\",\"lastSeen\":\"2024-01-01T00:00:00.000\"}]}", // invalid UTF-8
        // Nested deep enough to overflow the stack inside the parser; the file is read at every start.
        QByteArray("{\"bridges\":") + QByteArray(200000, '[') + QByteArray(200000, ']') + ",\"more\":1}",
        "{\"bridges\":[{\"id\":\"ble:X\",\"lastSeen\":\"2024-01-01T00:00:00.000\",\"n\":1e999}]}", // no double holds it
    };
    for (const QByteArray &content : contents) {
        // Shortened because one of the contents is over 400,000 bytes long.
        SCOPED_TRACE(content.left(80).toStdString());
        writeFile(file(), content);
        // A new collector for each content, so the single line expected below belongs to this
        // load.
        BridgeLog log;
        store.load();
        EXPECT_EQ(store.bridges(), before);
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("bridge list load failed: "))) << log.lines[0].toStdString();
    }
}

TEST_F(KnownBridgesTest, AMissingFileIsNoErrorAndLeavesTheListEmpty) {
    BridgeLog log;
    store.load();
    EXPECT_TRUE(store.bridges().isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_EQ(store.filePath(), file());
}

TEST_F(KnownBridgesTest, ASaveThatFailsKeepsTheListAndTheNextRememberTriesAgain) {
    // A plain file where the folder should be: nothing can be created beneath it.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    writeFile(blocker, "in the way");
    KnownBridges blocked(QDir(blocker).filePath(QStringLiteral("support")));
    {
        // The block ends this collector's life before the next one is made below.
        BridgeLog log;
        blocked.remember(bridgeInfo(QStringLiteral("A1")));
        // The entry stays in memory although it could not be written.
        EXPECT_EQ(idsOf(blocked.bridges()), QStringList{QStringLiteral("ble:A1")});
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("bridge list save failed: "))) << log.lines[0].toStdString();
    }

    ASSERT_TRUE(QFile::remove(blocker));
    BridgeLog log;
    blocked.remember(bridgeInfo(QStringLiteral("A2")));
    EXPECT_TRUE(log.lines.isEmpty());
    KnownBridges reloaded(QDir(blocker).filePath(QStringLiteral("support")));
    reloaded.load();
    // A1 reaches the disk too, since a save writes the whole list and not just the newest entry.
    EXPECT_EQ(idsOf(reloaded.bridges()), (QStringList{QStringLiteral("ble:A2"), QStringLiteral("ble:A1")}));
}

TEST(KnownBridgesDefaultFolder, UsesTheApplicationSupportFolder) {
    // Sends the standard locations to test folders, away from the user's own data. It has to come
    // before the path is looked up.
    QStandardPaths::setTestModeEnabled(true);
    KnownBridges store;
    // The default folder is looked up by load, not by the constructor.
    EXPECT_TRUE(store.filePath().isEmpty());
    store.load();
    EXPECT_EQ(store.filePath(), QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                    .filePath(QStringLiteral("bridges.json")));
}

TEST(LastSeenTime, ReadsBothFileFormsAndRefusesOthers) {
    const QDateTime expected(QDate(2024, 3, 5), QTime(7, 8, 9, 120));
    EXPECT_EQ(parseLastSeen(QStringLiteral("2024-03-05T07:08:09.120")), expected);
    // Digits past the milliseconds are cut off, not rounded: .120999 gives 120, where rounding
    // would give 121.
    EXPECT_EQ(parseLastSeen(QStringLiteral("2024-03-05T07:08:09.120999")), expected);
    EXPECT_EQ(parseLastSeen(QStringLiteral("2024-03-05T07:08:09.12")), expected);
    EXPECT_EQ(formatLastSeen(expected), QStringLiteral("2024-03-05T07:08:09.120"));
    // Each entry breaks one rule, such as a missing time, a space for the T, month 13, hour 24 or
    // a leading space. Seven fraction digits are refused although six are accepted above.
    for (const char *bad : {"", "2024-03-05", "2024-03-05 07:08:09.120", "2024-13-05T07:08:09.120",
                            "2024-03-05T24:00:00.000", "2024-03-05T07:08:09.1234567", " 2024-03-05T07:08:09.120"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseLastSeen(QString::fromLatin1(bad)).has_value());
    }
}

TEST(LastSeenLabel, CountsWholeUnitsOfTheTimeSince) {
    const QDateTime now(QDate(2024, 6, 15), QTime(12, 0));
    struct Case {
        qint64 secondsAgo;
        const char *label;
    };
    constexpr qint64 min = 60, hour = 60 * min;
    // Units are cut down, so 90 seconds is 1 min. Days are spans of 24 hours, not calendar days:
    // 23 h 59 min before noon is already the day before, yet still reads "23 h ago", and 47 h is
    // "yesterday".
    const Case cases[] = {
        {0, "just now"},           {59, "just now"},
        {-300, "just now"}, // a clock set back
        {60, "1 min ago"},         {90, "1 min ago"},
        {59 * min, "59 min ago"},  {59 * min + 59, "59 min ago"},
        {hour, "1 h ago"},         {23 * hour + 59 * min, "23 h ago"},
        {24 * hour, "yesterday"},  {47 * hour, "yesterday"},
        {48 * hour, "2 days ago"}, {30 * 24 * hour, "30 days ago"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        EXPECT_EQ(lastSeenLabel(now.addSecs(-c.secondsAgo), now), QString::fromLatin1(c.label));
    }
}

} // namespace
