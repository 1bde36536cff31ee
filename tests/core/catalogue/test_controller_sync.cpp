// Synchronising packs from a library over HTTP, against a real server on 127.0.0.1.
#include "catalogue/controller_registry.h"
#include "catalogue/http_fetch.h"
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

#include <ostream>

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
void PrintTo(const QStringList &list, std::ostream *os) {
    *os << "[" << list.join(QStringLiteral(" | ")).toStdString() << "]";
}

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
    QStringList sync() { return runTask(registry.sync(server.baseUrl())); }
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
    const QStringList stored = runTask(registry.sync(server.baseUrl() + QStringLiteral("/")));

    EXPECT_EQ(stored, (QStringList{QStringLiteral("RCX 3050"), QStringLiteral("Zeta 9")}));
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
    EXPECT_EQ(sync(), QStringList());
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/manifest.json")});
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(registry.lastSync());

    // A built-in model without a pack counts as version 0: version 1 replaces it.
    const QByteArray vm = packBody("VM 140", 1, "vm-140", "VM");
    server.setResponse(QStringLiteral("/manifest.json"),
                       manifestOf({{"Zeta 9", 2, "zeta.json", {}}, {"VM 140", 1, "vm.json", sha256(vm)}}));
    server.setResponse(QStringLiteral("/vm.json"), vm);
    EXPECT_EQ(sync(), QStringList{QStringLiteral("VM 140")});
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

TEST_F(PackSync, aFailedRenameIsReportedAndLeavesNoPartFile) {
    const QByteArray body = packBody("RCX 3050", 1, "rcx");
    server.setResponse(QStringLiteral("/manifest.json"), manifestOf({{"RCX 3050", 1, "p.json", {}}}));
    server.setResponse(QStringLiteral("/p.json"), body);
    // A folder that is in the way of the pack file cannot be replaced by it.
    ASSERT_TRUE(QDir().mkpath(packPath("rcx") + QStringLiteral("/kept")));

    EXPECT_EQ(syncFailure(), QStringLiteral("Cannot rename file to '") + packPath("rcx") + QLatin1Char('\''));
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
