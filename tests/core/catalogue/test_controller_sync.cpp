// Synchronising packs from a library over HTTP, against a real server on 127.0.0.1.
#include "catalogue/controller_registry.h"
#include "catalogue/http_fetch.h"
#include "catalogue/library_manifest.h"
#include "coro_test.h"
#include "http_test_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
void PrintTo(const QStringList &list, std::ostream *os) {
    *os << "[" << list.join(QStringLiteral(" | ")).toStdString() << "]";
}
namespace keldra {
void PrintTo(const SyncSummary &summary, std::ostream *os) { *os << syncSummaryText(summary).toStdString(); }
void PrintTo(const ManifestEntry &e, std::ostream *os) {
    *os << "{" << e.model.toStdString() << " v" << e.version << " " << e.url.toStdString() << " "
        << e.sha256.toStdString() << "}";
}
} // namespace keldra

using namespace keldra;
using keldra::test::HttpTestServer;
using keldra::test::runTask;
using namespace std::chrono_literals;

namespace {

QByteArray packBody(const QByteArray &model, int version, const QByteArray &slug, const char *code = "SP") {
    return R"({"schemaVersion": 1, "model": ")" + model + R"(", "version": )" + QByteArray::number(version) +
           R"(, "slug": ")" + slug + R"(", "parameters": [{"addr": 30, "short": ")" + code +
           R"(", "scale": "temp", "min": -50, "max": 50}]})";
}

QByteArray sha256(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

struct Entry {
    QByteArray model;
    int version;
    QByteArray url;
    QByteArray sha; // empty: no checksum member
};

QByteArray manifestOf(const QList<Entry> &entries) {
    QByteArray text = R"({"schemaVersion": 1, "controllers": [)";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        text += (i ? ", " : "") + QByteArray(R"({"model": ")") + e.model + R"(", "version": )" +
                QByteArray::number(e.version) + R"(, "url": ")" + e.url + '"';
        if (!e.sha.isEmpty())
            text += R"(, "sha256": ")" + e.sha + '"';
        text += '}';
    }
    return text + "]}";
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class PackSync : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.isListening());
        QObject::connect(&registry, &ControllerRegistry::changed, &registry, [this] { ++notified; });
    }

    QString packs() const { return dir.filePath(QStringLiteral("packs")); }
    QString packPath(const char *slug) const {
        return packs() + QLatin1Char('/') + QString::fromUtf8(slug) + QStringLiteral(".json");
    }
    SyncSummary sync() { return runTask(registry.sync(server.baseUrl())); }
    // The message of a failing sync, or a marker when it did not fail.
    QString syncFailure() {
        try {
            sync();
        } catch (const PackError &e) {
            return e.message();
        }
        return QStringLiteral("(no failure)");
    }
    QString url(const char *path) const { return server.baseUrl() + QString::fromUtf8(path); }

    QTemporaryDir dir;
    HttpTestServer server;
    ControllerRegistry registry{dir.filePath(QStringLiteral("packs"))};
    int notified = 0;
};

TEST_F(PackSync, storesEveryNewPackAndKeepsTheLastSyncAcrossRuns) {
    const QByteArray rcx = packBody("RCX 3050", 1, "rcx-3050", "RC");
    const QByteArray zeta = packBody("Zeta 9", 2, "zeta-9", "ZT");
    server.setResponse(QStringLiteral("/manifest.json"), manifestOf({{"RCX 3050", 1, "packs/rcx.json", sha256(rcx)},
                                                                     {"Zeta 9", 2, "packs/zeta.json", {}}}));
    server.setResponse(QStringLiteral("/packs/rcx.json"), rcx);
    server.setResponse(QStringLiteral("/packs/zeta.json"), zeta);

    const QDateTime before = QDateTime::currentDateTime();
    // A trailing slash of the library address is not doubled.
    const SyncSummary summary = runTask(registry.sync(server.baseUrl() + QStringLiteral("/")));

    EXPECT_EQ(summary.stored, (QStringList{QStringLiteral("RCX 3050"), QStringLiteral("Zeta 9")}));
    EXPECT_TRUE(summary.refused.isEmpty());
    EXPECT_EQ(server.requests(), (QStringList{QStringLiteral("/manifest.json"), QStringLiteral("/packs/rcx.json"),
                                              QStringLiteral("/packs/zeta.json")}));
    EXPECT_EQ(readFile(packPath("rcx-3050")), rcx);
    EXPECT_EQ(readFile(packPath("zeta-9")), zeta);
    EXPECT_EQ(entriesOf(packs()), (QStringList{QStringLiteral(".last-sync"), QStringLiteral("rcx-3050.json"),
                                               QStringLiteral("zeta-9.json")}));
    EXPECT_EQ(registry.param(QStringLiteral("RCX 3050"), 30)->code, QStringLiteral("RC"));
    EXPECT_EQ(registry.param(QStringLiteral("Zeta 9"), 30)->code, QStringLiteral("ZT"));
    EXPECT_EQ(notified, 1);
    ASSERT_TRUE(registry.lastSync());
    EXPECT_GE(*registry.lastSync(), before.addMSecs(-1));

    ControllerRegistry nextRun(packs());
    nextRun.load();
    EXPECT_EQ(nextRun.packs(), registry.packs());
    ASSERT_TRUE(nextRun.lastSync());
    EXPECT_EQ(nextRun.lastSync()->toMSecsSinceEpoch(), registry.lastSync()->toMSecsSinceEpoch());
}

TEST_F(PackSync, skipsWithoutADownloadWhatIsLoadedInTheSameOrANewerVersion) {
    const QByteArray zeta = packBody("Zeta 9", 2, "zeta-9");
    const QByteArray omega = packBody("Omega", 5, "omega");
    ASSERT_TRUE(QDir().mkpath(packs()));
    {
        QFile file(packPath("zeta-9"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zeta);
    }
    {
        QFile file(packPath("omega"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(omega);
    }
    registry.load();
    notified = 0;

    // A built-in model without a pack counts as version 0: entries of version 0 or less are not
    // newer and are skipped like the others, not fetched (and not a reason to stop the sync).
    server.setResponse(QStringLiteral("/manifest.json"),
                       manifestOf({{"Zeta 9", 2, "zeta.json", {}},
                                   {"Omega", 4, "omega.json", {}},
                                   {"RCX 1800T", 0, "rcx1800t.json", {}},
                                   {"TiQ 260", -3, "tiq.json", {}}}));
    EXPECT_EQ(sync(), SyncSummary());
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/manifest.json")});
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(registry.lastSync());

    // A built-in model without a pack counts as version 0: version 1 replaces it.
    const QByteArray vm = packBody("VM 140", 1, "vm-140", "VM");
    server.setResponse(QStringLiteral("/manifest.json"),
                       manifestOf({{"Zeta 9", 2, "zeta.json", {}}, {"VM 140", 1, "vm.json", sha256(vm)}}));
    server.setResponse(QStringLiteral("/vm.json"), vm);
    EXPECT_EQ(sync().stored, QStringList{QStringLiteral("VM 140")});
    EXPECT_EQ(registry.paramsFor(QStringLiteral("VM 140")).size(), 1);
}

TEST_F(PackSync, aChecksumMismatchKeepsThePacksStoredBeforeIt) {
    const QByteArray rcx = packBody("RCX 3050", 1, "rcx-3050");
    const QByteArray zeta = packBody("Zeta 9", 1, "zeta-9");
    server.setResponse(QStringLiteral("/manifest.json"), manifestOf({{"RCX 3050", 1, "rcx.json", sha256(rcx)},
                                                                     {"Zeta 9", 1, "zeta.json", sha256(zeta + " ")},
                                                                     {"Omega", 1, "omega.json", {}}}));
    server.setResponse(QStringLiteral("/rcx.json"), rcx);
    server.setResponse(QStringLiteral("/zeta.json"), zeta);

    EXPECT_EQ(syncFailure(), QStringLiteral("Zeta 9: checksum mismatch"));
    EXPECT_EQ(entriesOf(packs()), QStringList{QStringLiteral("rcx-3050.json")});
    EXPECT_EQ(registry.packs().size(), 1);
    EXPECT_TRUE(registry.packFor(QStringLiteral("RCX 3050")));
    // The rest of the manifest is not processed, and a failed sync is no sync.
    EXPECT_FALSE(server.requests().contains(QStringLiteral("/omega.json")));
    EXPECT_EQ(registry.lastSync(), std::nullopt);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(registry.isSyncing());
}

// What already lies under a pack's file name when a newer "RCX 3050" pack with the slug "rcx"
// arrives, and what the sync must do about it.
struct HeldFileCase {
    const char *name;
    QByteArray held;    // the file rcx.json before the sync
    const char *holder; // the model it holds, which refuses the pack; nullptr: it is replaced
};

void PrintTo(const HeldFileCase &c, std::ostream *os) { *os << c.name; }

class PackSyncHeldFile : public PackSync, public ::testing::WithParamInterface<HeldFileCase> {};

TEST_P(PackSyncHeldFile, aFileNameHoldingAnotherModelsPackIsRefusedAndTheSyncGoesOn) {
    const HeldFileCase &c = GetParam();
    ASSERT_TRUE(QDir().mkpath(packs()));
    {
        QFile file(packPath("rcx"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.held);
    }
    registry.load();
    const QByteArray rcx = packBody("RCX 3050", 7, "rcx", "RC");
    const QByteArray omega = packBody("Omega", 1, "omega");
    server.setResponse(QStringLiteral("/manifest.json"),
                       manifestOf({{"RCX 3050", 7, "rcx.json", sha256(rcx)}, {"Omega", 1, "omega.json", {}}}));
    server.setResponse(QStringLiteral("/rcx.json"), rcx);
    server.setResponse(QStringLiteral("/omega.json"), omega);

    const SyncSummary summary = sync();

    // The entry after it is stored either way, and the sync counts as done.
    EXPECT_EQ(readFile(packPath("omega")), omega);
    EXPECT_TRUE(registry.lastSync());
    if (c.holder) {
        const QString holder = QString::fromUtf8(c.holder);
        EXPECT_EQ(summary.stored, QStringList{QStringLiteral("Omega")});
        EXPECT_EQ(summary.refused,
                  (QList<PackRefusal>{{QStringLiteral("RCX 3050"),
                                       QStringLiteral("its pack file rcx.json already holds the pack of ") + holder}}));
        EXPECT_EQ(readFile(packPath("rcx")), c.held);
        EXPECT_NE(registry.paramsFor(QStringLiteral("RCX 3050")).first().code, QStringLiteral("RC"));
    } else {
        EXPECT_EQ(summary.stored, (QStringList{QStringLiteral("RCX 3050"), QStringLiteral("Omega")}));
        EXPECT_TRUE(summary.refused.isEmpty());
        EXPECT_EQ(readFile(packPath("rcx")), rcx);
        const ControllerPack *stored = registry.packFor(QStringLiteral("RCX 3050"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->version, 7);
    }
    EXPECT_EQ(entriesOf(packs()), (QStringList{QStringLiteral(".last-sync"), QStringLiteral("omega.json"),
                                               QStringLiteral("rcx.json")}));
}

const HeldFileCase heldFileCases[] = {
    // Loaded at start: it is the model's list in use.
    {"AnotherModelsPack", packBody("Zeta 9", 3, "rcx"), "Zeta 9"},
    // A pack this program cannot read (a later format) still belongs to its model.
    {"AnotherModelsPackOfALaterSchema",
     R"({"schemaVersion": 2, "model": " Zeta 9 ", "version": 1, "registers": []})", "Zeta 9"},
    {"AnotherModelWithoutASlugOfItsOwn",
     R"({"schemaVersion": 1, "model": "rcx", "version": 1, "parameters": [{"addr": 1, "short": "A", "scale": "temp", "min": 0, "max": 1}]})",
     "rcx"},
    // The same model's older pack is what the sync is for.
    {"TheSameModelsOlderPack", packBody("RCX 3050", 2, "rcx"), nullptr},
    // Nothing that names a model: no pack was ever read from it, and the sync may repair it.
    {"AnEmptyFile", "", nullptr},
    {"HalfAPack", packBody("Zeta 9", 3, "rcx").left(40), nullptr},
    {"JsonWithoutAModel", R"({"schemaVersion": 1, "model": "  "})", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, PackSyncHeldFile, ::testing::ValuesIn(heldFileCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(PackSync, twoModelsOfOneManifestWithTheSameFileNameKeepTheFirst) {
    const QByteArray rcx = packBody("RCX 3050", 1, "shared", "RC");
    const QByteArray zeta = packBody("Zeta 9", 1, "shared", "ZT");
    const QByteArray rcxAgain = packBody("RCX 3050", 2, "shared", "R2");
    server.setResponse(QStringLiteral("/manifest.json"), manifestOf({{"RCX 3050", 1, "rcx.json", {}},
                                                                     {"Zeta 9", 1, "zeta.json", {}},
                                                                     {"RCX 3050", 2, "rcx2.json", {}}}));
    server.setResponse(QStringLiteral("/rcx.json"), rcx);
    server.setResponse(QStringLiteral("/zeta.json"), zeta);
    server.setResponse(QStringLiteral("/rcx2.json"), rcxAgain);

    const SyncSummary summary = sync();

    // The first model keeps its file; a later version of that same model still replaces it.
    EXPECT_EQ(summary.stored, (QStringList{QStringLiteral("RCX 3050"), QStringLiteral("RCX 3050")}));
    EXPECT_EQ(summary.refused,
              (QList<PackRefusal>{{QStringLiteral("Zeta 9"),
                                   QStringLiteral("its pack file shared.json already holds the pack of RCX 3050")}}));
    EXPECT_EQ(readFile(packPath("shared")), rcxAgain);
    EXPECT_FALSE(registry.packFor(QStringLiteral("Zeta 9")));
    EXPECT_EQ(registry.param(QStringLiteral("RCX 3050"), 30)->code, QStringLiteral("R2"));
    EXPECT_EQ(syncSummaryText(summary), QStringLiteral("Added or updated: RCX 3050, RCX 3050\n"
                                                       "Not stored: Zeta 9: its pack file shared.json already holds "
                                                       "the pack of RCX 3050"));

    // What the next start loads is what this run holds.
    ControllerRegistry nextRun(packs());
    nextRun.load();
    EXPECT_EQ(nextRun.packs(), registry.packs());
}

TEST_F(PackSync, anotherWritersTemporaryFileBesideThePackIsLeftAlone) {
    // The window and the command-line tool may sync into the same folder at once: a temporary
    // file of the other one, under any name the other may have chosen, must survive this sync.
    ASSERT_TRUE(QDir().mkpath(packs()));
    const QStringList theirs{QStringLiteral("rcx.json.Ab12Cd"), QStringLiteral("rcx.json.part"),
                             QStringLiteral("rcx.json.tmp")};
    for (const QString &name : theirs) {
        QFile file(packs() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half of another writer's download");
    }
    const QByteArray body = packBody("RCX 3050", 1, "rcx");
    server.setResponse(QStringLiteral("/manifest.json"), manifestOf({{"RCX 3050", 1, "p.json", {}}}));
    server.setResponse(QStringLiteral("/p.json"), body);

    EXPECT_EQ(sync().stored, QStringList{QStringLiteral("RCX 3050")});

    EXPECT_EQ(readFile(packPath("rcx")), body);
    for (const QString &name : theirs)
        EXPECT_EQ(readFile(packs() + QLatin1Char('/') + name), QByteArray("half of another writer's download"));
    // And nothing of this sync's own is left beside them.
    EXPECT_EQ(entriesOf(packs()), (QStringList{QStringLiteral(".last-sync"), QStringLiteral("rcx.json")} + theirs));
}

// One sync that fails at once: the library's answer and the message it must give.
struct FailureCase {
    const char *name;
    QByteArray manifest; // empty: no manifest (404)
    QByteArray pack;     // served at /p.json
    int packStatus;
    const char *message; // %1 is the library address
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class PackSyncFailure : public PackSync, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PackSyncFailure, stopsBeforeAnythingIsWrittenWithItsMessage) {
    const FailureCase &c = GetParam();
    if (!c.manifest.isEmpty())
        server.setResponse(QStringLiteral("/manifest.json"), c.manifest);
    server.setResponse(QStringLiteral("/p.json"), c.packStatus, c.pack);

    EXPECT_EQ(syncFailure(), QString::fromUtf8(c.message).replace(QStringLiteral("%1"), server.baseUrl()));
    EXPECT_TRUE(registry.packs().isEmpty());
    EXPECT_TRUE(entriesOf(packs()).isEmpty());
    EXPECT_EQ(notified, 1);
}

const QByteArray goodRcx = packBody("RCX 3050", 1, "rcx");
const QByteArray oneRcx = manifestOf({{"RCX 3050", 1, "p.json", {}}});

const FailureCase failureCases[] = {
    {"ManifestMissing", {}, {}, 200, "%1/manifest.json returned HTTP 404"},
    {"PackServerError", oneRcx, "oops", 500, "%1/p.json returned HTTP 500"},
    {"RedirectIsNotFollowed", oneRcx, {}, 301, "%1/p.json returned HTTP 301"},
    {"ManifestSchema", R"({"schemaVersion": 2, "controllers": []})", {}, 200, "manifest schema v2 is not v1"},
    {"ManifestWithoutSchema", R"({"controllers": []})", {}, 200, "manifest schema vnull is not v1"},
    {"ManifestNotJson",
     "<html>",
     {},
     200,
     "%1/manifest.json: invalid JSON: parse error at line 1, column 1: syntax error while parsing value - invalid "
     "literal; last read: '<'"},
    {"ManifestControllersNotAList",
     R"({"schemaVersion": 1, "controllers": {"model": "X"}})",
     {},
     200,
     "%1/manifest.json: \"controllers\" is not a list"},
    {"PackNotUtf8", oneRcx, "{\"model\": \"\xc3\x28\"}", 200, "%1/p.json: the response is not valid UTF-8"},
    {"ModelDisagrees", manifestOf({{"RCX 1800T", 1, "p.json", sha256(goodRcx)}}), goodRcx, 200,
     "RCX 1800T: manifest and pack disagree on the model"},
    {"VersionDisagrees", manifestOf({{"RCX 3050", 2, "p.json", {}}}), goodRcx, 200,
     "RCX 3050: manifest and pack disagree on the version"},
    // The pack's own refusal reaches the caller unchanged.
    {"InvalidPack", oneRcx, R"({"schemaVersion": 1, "model": "RCX 3050", "version": 1, "parameters": []})", 200,
     "no parameters"},
    {"PackNotJson", oneRcx, "", 200,
     "RCX 3050: invalid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
     "input; expected '[', '{', or a literal"},
    // Numbers too large for a double are refused with the address or model they came with.
    {"ManifestNumberTooLarge",
     R"({"schemaVersion": 1, "controllers": [{"model": "RCX 3050", "version": 4e443, "url": "p.json"}]})",
     {},
     200,
     "%1/manifest.json: invalid JSON: number overflow parsing '4e443'"},
    {"PackNumberTooLarge", oneRcx,
     R"({"schemaVersion": 1, "model": "RCX 3050", "version": 1, "parameters": [{"addr": 1, "min": 1e999}]})", 200,
     "RCX 3050: invalid JSON: number overflow parsing '1e999'"},
    {"ManifestNestedTooDeep", QByteArray(100000, '[') + QByteArray(100000, ']'), {}, 200,
     "%1/manifest.json: invalid JSON: nested more than 64 levels deep"},
    {"NoUrl",
     R"({"schemaVersion": 1, "controllers": [{"model": "RCX 3050", "version": 1}]})",
     {},
     200,
     "RCX 3050: the manifest gives no url"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PackSyncFailure, ::testing::ValuesIn(failureCases),
                         [](const auto &param) { return std::string(param.param.name); });

class PackSyncSlug : public PackSync, public ::testing::WithParamInterface<const char *> {};

TEST_P(PackSyncSlug, aSlugThatIsNotAPlainFileNameIsRefusedAndNothingIsWritten) {
    const QByteArray slug = GetParam();
    const QByteArray body = packBody("RCX 3050", 1, slug);
    server.setResponse(QStringLiteral("/manifest.json"), manifestOf({{"RCX 3050", 1, "p.json", sha256(body)}}));
    server.setResponse(QStringLiteral("/p.json"), body);
    // Some JSON spellings of the slug need escapes; what the registry sees is the decoded text.
    const QString decoded = QString::fromUtf8(slug).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));

    EXPECT_EQ(syncFailure(), QStringLiteral("RCX 3050: refused pack file name '") + decoded + QLatin1Char('\''));
    // Refused before the pack folder was even needed, and nothing where the name pointed.
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(packs() + QLatin1Char('/') + decoded + QStringLiteral(".json")));
    EXPECT_FALSE(QFileInfo::exists(packs() + QLatin1Char('/') + decoded + QStringLiteral(".json.part")));
}

INSTANTIATE_TEST_SUITE_P(Cases, PackSyncSlug,
                         ::testing::Values("../escaped", "../../tmp/escaped", "sub/escaped", "..", ".", "",
                                           "..\\\\escaped"));

TEST_F(PackSync, aServerThatNeverAnswersFailsAfterTheTimeOut) {
    server.setAnswering(false);
    registry.setNetworkTimeout(300ms);
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(syncFailure(), url("/manifest.json") + QStringLiteral(": no response within 0.3 s"));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/manifest.json")});
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(registry.isSyncing());
}

TEST_F(PackSync, aServerThatKeepsTricklingIsCutOffAtTheWholeRequestLimit) {
    const QByteArray body = packBody("RCX 3050", 1, "rcx");
    server.setResponse(QStringLiteral("/manifest.json"), manifestOf({{"RCX 3050", 1, "p.json", {}}}));
    // One byte every 50 ms never trips the 300 ms idle limit, but would take seconds in all.
    server.setTrickle(QStringLiteral("/p.json"), body, 50);
    registry.setNetworkTimeout(300ms);
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(syncFailure(), url("/p.json") + QStringLiteral(": no complete response within 1.2 s"));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(entriesOf(packs()).isEmpty());
}

TEST_F(PackSync, anOversizedResponseIsRefusedWithoutBeingKept) {
    server.setResponse(QStringLiteral("/manifest.json"),
                       QByteArray(ControllerRegistry::maxFileBytes + 1, ' ') + R"({"schemaVersion": 1})");
    EXPECT_EQ(syncFailure(), url("/manifest.json") + QStringLiteral(": the response is larger than 16777216 bytes"));
}

TEST_F(PackSync, aPackFileThatCannotBeWrittenIsReportedAndLeavesNoTemporaryFile) {
    const QByteArray body = packBody("RCX 3050", 1, "rcx");
    server.setResponse(QStringLiteral("/manifest.json"), manifestOf({{"RCX 3050", 1, "p.json", {}}}));
    server.setResponse(QStringLiteral("/p.json"), body);
    // A folder that is in the way of the pack file cannot be replaced by it.
    ASSERT_TRUE(QDir().mkpath(packPath("rcx") + QStringLiteral("/kept")));

    EXPECT_EQ(syncFailure(), QStringLiteral("Could not write rcx.json: Filename refers to a directory"));
    EXPECT_EQ(entriesOf(packs()), QStringList{QStringLiteral("rcx.json")});
    EXPECT_TRUE(QFileInfo(packPath("rcx")).isDir());
    EXPECT_TRUE(registry.packs().isEmpty());
}

TEST_F(PackSync, waitsFifteenSecondsForProgressByDefault) {
    EXPECT_EQ(ControllerRegistry(dir.path()).networkTimeout(), 15s);
}

TEST_F(PackSync, aSecondSyncWhileOneRunsIsRefused) {
    server.setAnswering(false);
    registry.setNetworkTimeout(300ms);
    auto first = registry.sync(server.baseUrl());
    EXPECT_TRUE(registry.isSyncing());

    QString second;
    try {
        sync();
    } catch (const PackError &e) {
        second = e.message();
    }
    EXPECT_EQ(second, QStringLiteral("A sync is already running"));
    EXPECT_THROW(runTask(std::move(first)), PackError);
    EXPECT_FALSE(registry.isSyncing());
}

TEST_F(PackSync, networkAndAddressErrorsReachTheCallerAsPackErrors) {
    // A port that was free a moment ago: nothing listens there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();

    QString refused;
    try {
        runTask(registry.sync(closed));
    } catch (const PackError &e) {
        refused = e.message();
    }
    EXPECT_EQ(refused, closed + QStringLiteral("/manifest.json: Connection refused"));

    for (const char *address : {"ftp://127.0.0.1/lib", "127.0.0.1:8080", "not an address"}) {
        QString message;
        try {
            runTask(registry.sync(QString::fromUtf8(address)));
        } catch (const PackError &e) {
            message = e.message();
        }
        EXPECT_EQ(message,
                  QLatin1Char('\'') + QString::fromUtf8(address) + QStringLiteral("' is not an http or https address"));
    }
    EXPECT_EQ(notified, 4);
}

// The manifest as the sync reads it: what it cannot use is left out, the rest kept in order with
// its texts as given.
TEST(LibraryManifest, keepsInOrderTheEntriesASyncCanUse) {
    const QByteArray text = R"({"schemaVersion": 1, "controllers": [1, null, {}, {"model": ""}, {"model": "A"},
        {"model": "B", "version": 1.0}, {"model": "C", "version": "2"}, {"model": null, "version": 1},
        {"model": " Pad ", "version": -5, "url": "../up.json", "sha256": null},
        {"model": 42, "version": 18446744073709551615, "url": 7},
        {"model": "Zeta 9", "version": 2, "url": "z.json", "sha256": "ab"}]})";
    const QList<ManifestEntry> expected{
        {QStringLiteral(" Pad "), -5, QStringLiteral("../up.json"), QString()},
        {QStringLiteral("42"), std::numeric_limits<qint64>::max(), QStringLiteral("7"), QString()},
        {QStringLiteral("Zeta 9"), 2, QStringLiteral("z.json"), QStringLiteral("ab")},
    };
    EXPECT_EQ(readLibraryManifest(text, QStringLiteral("m")), expected);
    EXPECT_TRUE(readLibraryManifest(R"({"schemaVersion": 1})", QStringLiteral("m")).isEmpty());
    EXPECT_TRUE(readLibraryManifest(R"({"schemaVersion": 1, "controllers": null})", QStringLiteral("m")).isEmpty());
    // Raw bytes that are not UTF-8 name where they came from, like every other refusal of the text.
    try {
        readLibraryManifest("{\"schemaVersion\": 1, \"controllers\": [{\"model\": \"\xc3\x28\"}]}", QStringLiteral("m"));
        ADD_FAILURE() << "accepted";
    } catch (const PackError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("m: not valid UTF-8"));
    }
}

// The HTTP client is a module loaded when a sync starts: without it (or with a library that is
// not this build's HTTP module) the sync's error says why, and nothing is called.
TEST(HttpModule, aMissingOrForeignModuleIsRefusedWithItsReason) {
    // Next to the program (installed), then in the build tree, whatever the working folder.
    const QStringList where = httpModuleCandidates();
    ASSERT_EQ(where.size(), 2) << where.join(u' ').toStdString();
    EXPECT_TRUE(where.first().endsWith(QStringLiteral("/keldra-console/keldra-http.so"))) << where.first().toStdString();
    // This build's PDF writer, beside it, is a module of this build but no HTTP client.
    const QString pdfModule = QFileInfo(where.last()).absolutePath() + QStringLiteral("/keldra-pdf.so");
    const std::pair<QStringList, QString> cases[] = {
        {{QStringLiteral("/nonexistent/keldra-http.so")},
         QStringLiteral("cannot download: the HTTP module (keldra-http.so) is not installed")},
        {{pdfModule}, QStringLiteral("cannot download: ") + pdfModule +
                          QStringLiteral(" is refused: it is not this build's HTTP module")},
    };
    for (const auto &[candidates, message] : cases) {
        try {
            makeHttpFetcher(candidates);
            ADD_FAILURE() << "loaded " << candidates.join(u' ').toStdString();
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), message);
        }
    }
    // This build's module answers.
    EXPECT_NE(makeHttpFetcher(where), nullptr);
}

} // namespace
