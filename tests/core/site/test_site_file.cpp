// The site file: kept per adapter, read back as written, and anything else set aside with a message.
#include "site/site_file.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace keldra;

namespace {

// A file that cannot be opened and an empty one both give empty bytes, so where empty content is
// expected the file's existence needs its own check.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folder first, since a test may write before anything was saved, and replaces what the
// file held. The bytes are on disk on return because the QFile closes with the scope. A failed
// ASSERT leaves only this helper; the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class SiteFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay declared after dir, whose path it reads while being built. The subfolder lets a
    // test delete all sites without removing the temporary folder itself.
    SiteFile files{dir.path() + QStringLiteral("/sites")};
};

TEST_F(SiteFileTest, EachAdapterKeepsItsOwnSite) {
    const QString a = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    const QString b = QStringLiteral("ble:AA:BB:CC:DD:EE:01");
    EXPECT_TRUE(files.load(a).slaves.isEmpty());
    EXPECT_TRUE(files.load(a).error.isEmpty()); // a first connection is no error

    // Given as 7, 1, 12 and expected back as 1, 7, 12: the list returns in address order. The
    // empty label and the one beyond ASCII have to survive the trip too.
    const QList<SiteSlave> site{{7, QStringLiteral("Cold room 2")}, {1, {}}, {12, QStringLiteral("Freezer ⁂ «B»")}};
    files.save(a, site);
    files.save(b, {{3, QStringLiteral("Meter")}});
    const SiteLoad again = files.load(a);
    EXPECT_TRUE(again.error.isEmpty());
    EXPECT_EQ(again.slaves, (QList<SiteSlave>{{1, {}}, {7, QStringLiteral("Cold room 2")}, {12, QStringLiteral("Freezer ⁂ «B»")}}));
    EXPECT_EQ(files.load(b).slaves, (QList<SiteSlave>{{3, QStringLiteral("Meter")}}));
    EXPECT_NE(files.pathFor(a), files.pathFor(b));
    // Both files are in the sites folder, whatever the key holds.
    for (const QString &key : {a, b, QStringLiteral("../../etc/passwd"), QStringLiteral("..")})
        EXPECT_EQ(QFileInfo(files.pathFor(key)).absolutePath(), QDir(dir.path() + QStringLiteral("/sites")).absolutePath())
            << key.toStdString();
}

TEST_F(SiteFileTest, KeysAlikeOnceMadeFileNamesStillKeepTheirOwnSites) {
    // The two long keys differ only in their 201st character, so a name made by cutting the key
    // short would be the same for both.
    const QString longer(200, u'x');
    const struct {
        const char *name;
        QString a, b;
    } cases[] = {
        {"a colon and an underscore", QStringLiteral("/dev/a:b"), QStringLiteral("/dev/a_b")},
        {"alike in their first 180 characters", longer + u'1', longer + u'2'},
        {"a slash and a dot in front", QStringLiteral("/x"), QStringLiteral(".x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the files of the one before.
        QDir(dir.path() + QStringLiteral("/sites")).removeRecursively();
        // Both are saved before either is loaded, so a shared file would show up as a lost or
        // refused site.
        files.save(c.a, {{1, QStringLiteral("A")}});
        files.save(c.b, {{2, QStringLiteral("B")}});
        EXPECT_NE(files.pathFor(c.a), files.pathFor(c.b));
        EXPECT_EQ(files.load(c.a).slaves, (QList<SiteSlave>{{1, QStringLiteral("A")}}));
        EXPECT_EQ(files.load(c.b).slaves, (QList<SiteSlave>{{2, QStringLiteral("B")}}));
        // File systems commonly end a name at 255 bytes, so a key of 201 characters must not go
        // into it whole.
        EXPECT_LT(QFileInfo(files.pathFor(c.a)).fileName().size(), 200);
    }
}

TEST_F(SiteFileTest, AFileOfAnotherAdapterIsNeitherUsedNorOverwritten) {
    const QString key = QStringLiteral("/dev/serial/by-id/usb-A1");
    const QString path = files.pathFor(key);
    // encode puts the adapter's key into the content. The file lies where usb-A1 is looked for but
    // says usb-B2, and it is the content that decides whose site it is.
    const QByteArray foreign = SiteFile::encode(QStringLiteral("/dev/serial/by-id/usb-B2"), {{4, QStringLiteral("Theirs")}});
    writeAll(path, foreign);
    const SiteLoad load = files.load(key);
    EXPECT_TRUE(load.slaves.isEmpty());
    EXPECT_TRUE(load.error.contains(QStringLiteral("another adapter"))) << load.error.toStdString();
    EXPECT_TRUE(load.error.contains(QStringLiteral("usb-B2"))) << load.error.toStdString();
    // A save looks at the file already there before replacing it, and throws rather than lose
    // another adapter's site.
    EXPECT_THROW(files.save(key, {{1, QStringLiteral("Ours")}}), FileWriteError);
    EXPECT_EQ(readAll(path), foreign); // left where it is, as it is

    // A file that names no adapter is no site of this one either.
    writeAll(path, R"({"kind":"keldra-site","format":1,"slaves":[{"slave":3}]})");
    EXPECT_TRUE(files.load(key).slaves.isEmpty());
    // The second load still reports it, so the first did not move the file away as it does with a
    // damaged one.
    EXPECT_FALSE(files.load(key).error.isEmpty());
}

TEST_F(SiteFileTest, ASiteUnderTheEarlierNameIsReadOnceAndSavedUnderTheNewOne) {
    const QString folder = dir.path() + QStringLiteral("/sites/");
    const QString key = QStringLiteral("/dev/a:b");
    // In the earlier form a slash and a colon both became an underscore, so "/dev/a:b" and
    // "/dev/a_b" both lead to _dev_a_b.json.
    const QString earlier = folder + QStringLiteral("_dev_a_b.json");
    const QByteArray ours = SiteFile::encode(key, {{5, QStringLiteral("Freezer")}});
    writeAll(earlier, ours);
    // Another key with the same earlier name does not take it.
    EXPECT_TRUE(files.load(QStringLiteral("/dev/a_b")).slaves.isEmpty());
    // The other key is asked first, while the earlier file is still there to be taken. For that
    // key it counts as no site at all, not as an error.
    EXPECT_TRUE(files.load(QStringLiteral("/dev/a_b")).error.isEmpty());
    EXPECT_EQ(readAll(earlier), ours);

    // The load itself does the move: afterwards the same bytes are under the new name and the
    // earlier file is gone, without any call to save.
    const SiteLoad load = files.load(key);
    EXPECT_TRUE(load.error.isEmpty()) << load.error.toStdString();
    EXPECT_EQ(load.slaves, (QList<SiteSlave>{{5, QStringLiteral("Freezer")}}));
    EXPECT_EQ(readAll(files.pathFor(key)), ours);
    EXPECT_FALSE(QFile::exists(earlier));
    EXPECT_EQ(files.load(key).slaves, load.slaves);
}

TEST_F(SiteFileTest, AnAdapterIsKnownByItsStableName) {
    // Numbers such as ttyUSB0 can change with the order of plugging in; the by-id name stays with
    // the adapter, so the site is kept under that.
    const QMap<QString, QString> byId{{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/serial/by-id/usb-A1")},
                                      {QStringLiteral("/dev/ttyUSB1"), QStringLiteral("/dev/serial/by-id/usb-B2")}};
    EXPECT_EQ(siteAdapterKey(SerialDeviceInfo::desktop(QStringLiteral("/dev/ttyUSB1")), byId),
              QStringLiteral("/dev/serial/by-id/usb-B2"));
    // A pseudo-terminal or a path without a stable name is its own path.
    EXPECT_EQ(siteAdapterKey(SerialDeviceInfo::desktop(QStringLiteral("/tmp/pty/bus")), byId), QStringLiteral("/tmp/pty/bus"));
    const SerialDeviceInfo bridge(QStringLiteral("ble:aa:bb:cc:dd:ee:01"), QStringLiteral("Bridge"), {}, std::nullopt,
                                  QStringLiteral("aa:bb:cc:dd:ee:01"));
    // The address is given in small letters and the key has capitals, so the spelling of the
    // address does not split one bridge into two sites.
    EXPECT_EQ(siteAdapterKey(bridge, byId), QStringLiteral("ble:AA:BB:CC:DD:EE:01"));
}

TEST_F(SiteFileTest, ADamagedOrForeignFileIsSetAsideWithAMessage) {
    const QString key = QStringLiteral("/tmp/pty/bus");
    const QByteArray good = SiteFile::encode(key, {{1, QStringLiteral("Room")}});
    // Has to be longer than maxSiteLabelLength; if that limit is raised to 41 or more, this text
    // must grow with it.
    const std::string label41(41, 'x');
    // One bad entry refuses the whole list: in "twice" the first slave 3 is valid by itself, yet
    // no slave is returned. The huge file is 307200 spaces before good content, which JSON allows,
    // so its size alone is the reason for refusing it. Each reason is a piece of text looked for
    // in the message.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"not JSON", "{\"kind\": \"keldra-site\", \"format\": 1, \"slaves\": [", "not readable JSON"},
        {"empty", "", "not readable JSON"},
        {"another program's file", R"({"kind":"something-else","format":1,"slaves":[]})", "not a site file"},
        {"a later format", R"({"kind":"keldra-site","format":2,"slaves":[]})", "format"},
        {"no list", R"({"kind":"keldra-site","format":1})", "no list"},
        {"slave 0", R"({"kind":"keldra-site","format":1,"slaves":[{"slave":0}]})", "not 1 to 247"},
        {"slave 248", R"({"kind":"keldra-site","format":1,"slaves":[{"slave":248}]})", "not 1 to 247"},
        {"a text address", R"({"kind":"keldra-site","format":1,"slaves":[{"slave":"3"}]})", "no address"},
        {"twice", R"({"kind":"keldra-site","format":1,"slaves":[{"slave":3},{"slave":3}]})", "twice"},
        {"a control character", R"({"kind":"keldra-site","format":1,"slaves":[{"slave":3,"label":"a\u001b[2Jb"}]})",
         "control characters"},
        {"a long label",
         QByteArray(R"({"kind":"keldra-site","format":1,"slaves":[{"slave":3,"label":")") + label41.c_str() + "\"}]}",
         "too long"},
        {"a huge file", QByteArray(300 * 1024, ' ') + good, "too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.pathFor(key);
        // Also clears the file set aside by the case before, which would make the count below 2.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        writeAll(path, c.bytes);
        const SiteLoad load = files.load(key);
        EXPECT_TRUE(load.slaves.isEmpty());
        EXPECT_TRUE(load.error.contains(QString::fromUtf8(c.reason))) << load.error.toStdString();
        EXPECT_TRUE(load.error.contains(path)) << load.error.toStdString();
        // Kept beside itself, byte for byte; the place is free for the next save.
        EXPECT_FALSE(QFile::exists(path));
        const QStringList aside = QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*.damaged-*")});
        // An ASSERT, because first() on an empty list is not allowed.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(QFileInfo(path).absolutePath() + u'/' + aside.first()), c.bytes);
        EXPECT_TRUE(load.error.contains(aside.first()));
        // With the file moved away, the next load is like a first connection: no slaves and no
        // error.
        EXPECT_TRUE(files.load(key).error.isEmpty()); // reported once
    }
}

TEST_F(SiteFileTest, LabelsAreOutsideInput) {
    // The length limit is inclusive: exactly maxSiteLabelLength characters are kept, one more is
    // refused. U+202E and U+2028 lie far above the ASCII control characters, so a test for codes
    // below 0x20 would let them through.
    const struct {
        QString label;
        bool kept;
    } cases[] = {
        {QStringLiteral("Cold room 2"), true},
        {QString(), true},
        {QString(maxSiteLabelLength, u'x'), true},
        {QString(maxSiteLabelLength + 1, u'x'), false},
        {QStringLiteral("Kühlraum · Tür 3"), true},
        {QStringLiteral("a\nb"), false},
        {QStringLiteral("a\tb"), false},
        {QStringLiteral("\x1b[31mred"), false},
        {QStringLiteral("a") + QChar(0x202E) + QStringLiteral("b"), false}, // turns the text around
        {QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"), false},
    };
    // A refusal holds the reason and is empty for a good label, hence the negation.
    for (const auto &c : cases)
        EXPECT_EQ(!siteLabelRefusal(c.label).has_value(), c.kept) << c.label.toStdString();
    // Modbus gives single devices the addresses 1 to 247; 0 is the broadcast address and 248
    // upwards is reserved. Both ends are tried from inside and outside.
    EXPECT_FALSE(siteSlaveRefusal(1));
    EXPECT_FALSE(siteSlaveRefusal(247));
    EXPECT_TRUE(siteSlaveRefusal(0));
    EXPECT_TRUE(siteSlaveRefusal(248));
}

} // namespace
