// `keldra packs` run as the built program against a library served on 127.0.0.1, with its data
// folder in a temporary home so that the user's own packs are never read or touched.
#include "coro_test.h"
#include "http_test_server.h"
#include "scratch_volume.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, and QString lives in the global
// namespace, so this function must stay outside the unnamed namespace below. Moved inside it, a
// failed comparison of two QString values would no longer be printed as quoted text.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using Json = nlohmann::ordered_json;
using keldra::test::HttpTestServer;
using namespace std::chrono_literals;

// KELDRA_BUILD_DIR wins when it is set and not empty. Otherwise the path is worked out from this
// test's own executable, which must then sit one folder below the build root.
QString keldraPath() {
    const QString buildDir = qEnvironmentVariable("KELDRA_BUILD_DIR");
    if (!buildDir.isEmpty())
        return buildDir + QStringLiteral("/tools/cli/keldra");
    // Two parent steps lead from the executable to the build root: /b/tests/test_x gives /b/tests,
    // then /b, and the result is /b/tools/cli/keldra. It depends on the Linux /proc file system,
    // and read_symlink throws if the link cannot be read.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return QString::fromStdString((self.parent_path().parent_path() / "tools" / "cli" / "keldra").string());
}

// The default exit code of -1 stands for a run that did not start, did not finish in time or
// crashed. The tests expect 0, 1 or 2, so a value returned early from keldra() cannot pass for a
// real result.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// SetUp hashes exactly these bytes, so an edit here keeps the manifest's digest right by itself.
// The tests still repeat the values by hand: version 2, the display name, the limits, the address,
// and the slug, which gives the stored file its name zeta-9.json although the download is called
// zeta.json.
const QByteArray zetaPack = R"({"schemaVersion": 1, "model": "Zeta 9", "displayName": "Zeta Nine", "version": 2,
  "slug": "zeta-9", "parameters": [{"addr": 30, "short": "ZSP", "name": "Zeta set point", "unit": "°C",
  "scale": "temp", "type": "float", "min": -40, "max": 40}]})";

class CliPacks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.isListening());
        // The sha256 value is spliced in between two raw strings: the first ends with its opening
        // quote and the last begins with its closing one. The pack's url is relative, and the tool
        // resolves it against the library's address, as the error text in the failed sync test
        // shows.
        server.setResponse(QStringLiteral("/manifest.json"),
                           R"({"schemaVersion": 1, "controllers": [{"model": "Zeta 9", "version": 2, "url": "zeta.json",
                               "sha256": ")" +
                               QCryptographicHash::hash(zetaPack, QCryptographicHash::Sha256).toHex() + R"("}]})");
        server.setResponse(QStringLiteral("/zeta.json"), zetaPack);
    }

    // The pack folder of the tool's data folder under the temporary home.
    QString packFolder() const { return dataHome + QStringLiteral("/Keldra/Keldra Console/packs"); }

    // Runs the tool while this process keeps serving the library: the event loop must turn.
    CliRun keldra(const QStringList &args) {
        QProcess process;
        // The child inherits the whole environment, and then the home, data, config and cache
        // locations are each redirected. One left out could let settings or packs of this machine
        // change the result.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // dataHome is read anew at each run, so a test can point the tool at another folder by
        // assigning the member before its first call.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // Both spellings are removed so that a proxy configured on the machine cannot come between
        // the tool and the server on 127.0.0.1.
        env.remove(QStringLiteral("http_proxy"));
        env.remove(QStringLiteral("HTTP_PROXY"));
        process.setProcessEnvironment(env);
        process.start(keldraPath(), args);
        if (!process.waitForStarted(10000)) {
            ADD_FAILURE() << "cannot start " << keldraPath().toStdString() << " (build the keldra target first)";
            return {};
        }
        // Closing standard input makes any read of it end at once, so the tool cannot hang waiting
        // for input.
        process.closeWriteChannel();
        // A plain waitForFinished would block this thread, the server could not answer, and a sync
        // would wait for a reply that cannot come. Spinning the event loop serves the requests
        // while the state is polled, for at most 60 seconds.
        if (!keldra::test::spinUntil([&process] { return process.state() == QProcess::NotRunning; }, 60s)) {
            process.kill();
            // Waiting after the kill lets the child be collected before the QProcess object is
            // destroyed.
            process.waitForFinished();
            ADD_FAILURE() << "keldra did not finish";
            return {};
        }
        CliRun run;
        // exitCode() means something only after a normal exit, so a crash is reported as -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Only non-fatal checks are used, because GoogleTest's ASSERT macros need a function that
    // returns void. Output that cannot be parsed is recorded as a failure together with its text,
    // and a null value goes back to the caller.
    Json listJson() {
        const CliRun run = keldra({QStringLiteral("packs"), QStringLiteral("list"), QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        try {
            return Json::parse(run.out.toStdString());
        } catch (const std::exception &e) {
            ADD_FAILURE() << "not JSON: " << e.what() << "\n" << run.out.toStdString();
            return Json();
        }
    }

    QTemporaryDir home;
    // Members are initialised in the order they are declared, so home must stay above this line,
    // which calls it.
    QString dataHome = home.filePath(QStringLiteral("data"));
    HttpTestServer server;
};

// Follows one pack through its whole life: the lists before the sync, the sync itself, each
// command that should then know the model, and a second sync that has nothing to do. Every step is
// a new process, so what it sees can only come from the data folder.
TEST_F(CliPacks, aSyncedPackIsListedAndItsParametersShown) {
    Json before = listJson();
    EXPECT_EQ(before["packFolder"], packFolder().toStdString());
    EXPECT_TRUE(before["lastSync"].is_null());
    // Eight built-in models are listed before any sync. The new pack makes nine and takes index 8
    // below, after the built-in ones.
    ASSERT_EQ(before["models"].size(), 8u);
    // Json is nlohmann's ordered variant, whose objects keep their keys in the order written and
    // compare in that order. The expected text must therefore list the keys just as the tool
    // prints them.
    EXPECT_EQ(
        before["models"][0],
        Json::parse(R"({"model": "Keldra 4410", "displayName": "Keldra 4410", "builtIn": true, "packVersion": null})"));

    const CliRun sync = keldra({QStringLiteral("packs"), QStringLiteral("sync"), server.baseUrl()});
    EXPECT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    EXPECT_EQ(sync.out, QStringLiteral("Added or updated: Zeta 9\n"));
    EXPECT_TRUE(QFile::exists(packFolder() + QStringLiteral("/zeta-9.json")));

    const Json after = listJson();
    ASSERT_EQ(after["models"].size(), 9u);
    EXPECT_EQ(after["models"][8],
              Json::parse(R"({"model": "Zeta 9", "displayName": "Zeta Nine", "builtIn": false, "packVersion": 2})"));
    // The time of the sync outlives the process that made it.
    EXPECT_TRUE(after["lastSync"].is_string());

    // The columns are padded with spaces, so the expected lines below depend on the exact widths
    // as well as on the words.
    const CliRun text = keldra({QStringLiteral("packs"), QStringLiteral("list")});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(QStringLiteral("Zeta 9       Zeta Nine     pack v2\n"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("RCX 3050     RCX 3050      built in\n"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("\nPack folder: ") + packFolder() + QLatin1Char('\n')));
    EXPECT_FALSE(text.out.contains(QStringLiteral("Last sync: never")));

    const CliRun models = keldra({QStringLiteral("models")});
    EXPECT_TRUE(models.out.endsWith(QStringLiteral("VM 140\nZeta 9\n"))) << models.out.toStdString();

    // The pack gives address 30 and the table shows it as 40031, that is 40001 + 30. The limits
    // -40 and 40 come out with one decimal.
    const CliRun params = keldra({QStringLiteral("params"), QStringLiteral("--model"), QStringLiteral("Zeta 9")});
    EXPECT_EQ(params.exitCode, 0) << params.err.toStdString();
    EXPECT_TRUE(params.out.contains(QStringLiteral("40031     ZSP   Zeta set point  °C    -40.0–40.0 °C  read/write")))
        << params.out.toStdString();

    const CliRun again = keldra({QStringLiteral("packs"), QStringLiteral("sync"), server.baseUrl()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, QStringLiteral("Already up to date\n"));
    // The count covers both syncs: the first fetched the pack and the second did not ask for it
    // again.
    EXPECT_EQ(server.requests().count(QStringLiteral("/zeta.json")), 1);
}

// The pack is put in place by hand under the name rcx.json, without a sync. It is still matched to
// RCX 3050, so the model named inside the file counts and not the file name.
TEST_F(CliPacks, aPackReplacesTheBuiltInListOfItsModel) {
    ASSERT_TRUE(QDir().mkpath(packFolder()));
    QFile file(packFolder() + QStringLiteral("/rcx.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"schemaVersion": 1, "model": "RCX 3050", "version": 4, "parameters": [
        {"addr": 75, "short": "SP", "scale": "temp", "min": -20, "max": 20}]})");
    // Closing writes out what QFile still buffers. The tool is a separate process and would
    // otherwise find an incomplete file.
    file.close();

    const CliRun params = keldra(
        {QStringLiteral("params"), QStringLiteral("--model"), QStringLiteral("RCX 3050"), QStringLiteral("--json")});
    EXPECT_EQ(params.exitCode, 0);
    const Json list = Json::parse(params.out.toStdString());
    // The single entry shows that the pack's list takes the place of the built-in one and is not
    // merged with it.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["addr"], 75);
    EXPECT_EQ(list[0]["max"], 20.0);

    // The model keeps its place at index 1 instead of being added at the end, and only its source
    // and version change. The pack has no displayName, yet the list still shows one.
    EXPECT_EQ(listJson()["models"][1], Json::parse(R"({"model": "RCX 3050", "displayName": "RCX 3050",
                                                       "builtIn": false, "packVersion": 4})"));
}

TEST_F(CliPacks, aFailedSyncSaysWhyOnStandardError) {
    // The manifest from SetUp stays valid, so the sync gets as far as the pack download and fails
    // there.
    server.setResponse(QStringLiteral("/zeta.json"), 404, "gone");
    const CliRun run = keldra({QStringLiteral("packs"), QStringLiteral("sync"), server.baseUrl()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(run.err,
              QStringLiteral("Sync failed: ") + server.baseUrl() + QStringLiteral("/zeta.json returned HTTP 404\n"));
    // A failed sync must not be recorded as the last one.
    EXPECT_TRUE(listJson()["lastSync"].is_null());
}

TEST_F(CliPacks, aPackLeftOutIsNamedOnStandardErrorAndFailsTheRun) {
    // Another model's pack under the file name the library gives Zeta 9.
    ASSERT_TRUE(QDir().mkpath(packFolder()));
    const QByteArray held = R"({"schemaVersion": 1, "model": "Omega", "version": 1, "parameters": [
        {"addr": 75, "short": "SP", "scale": "temp", "min": -20, "max": 20}]})";
    QFile file(packFolder() + QStringLiteral("/zeta-9.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(held);
    file.close();

    const CliRun run = keldra({QStringLiteral("packs"), QStringLiteral("sync"), server.baseUrl()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // The pack is refused because storing it would overwrite another model's file. The message
    // names the model left out, the file and the model that holds it.
    EXPECT_EQ(run.err, QStringLiteral("Not stored: Zeta 9: its pack file zeta-9.json already holds the pack of Omega\n"));
    QFile kept(packFolder() + QStringLiteral("/zeta-9.json"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, so a rewrite of the older pack with the same meaning would
    // fail too.
    EXPECT_EQ(kept.readAll(), held);
}

// A pack whose bytes cannot be synced to the disk (a full thin volume: the write succeeds, the
// sync fails) is not given its name: the sync fails and nothing of it is left.
TEST_F(CliPacks, aPackThatCannotReachTheDiskFailsTheSync) {
    keldra::test::ScratchVolume volume(keldra::test::ScratchVolume::Kind::syncFails, 32 * 1024 * 1024);
    if (!volume.isReady())
        GTEST_SKIP() << volume.whyNot().toStdString();
    // This must come before packFolder() and keldra() are called, since both build their paths
    // from dataHome.
    dataHome = volume.path();
    // The folder is made while the backing store still has room, so that the failure under test is
    // that of the pack's own bytes and not of creating the folder.
    ASSERT_TRUE(QDir().mkpath(packFolder()));
    ASSERT_TRUE(volume.fillBacking());
    const CliRun run = keldra({QStringLiteral("packs"), QStringLiteral("sync"), server.baseUrl()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("Sync failed: Could not write zeta-9.json: No space left on device\n"));
    EXPECT_EQ(QDir(packFolder()).entryList(QDir::Files), QStringList());
}

TEST_F(CliPacks, usageErrorsExitWithTwo) {
    // The cases are no subcommand, an unknown one, sync without an address, sync with two, and an
    // option that list does not know. Exit code 2 sets a wrong call apart from a run that was
    // tried and failed, which gives 1.
    for (const QStringList &args :
         {QStringList{QStringLiteral("packs")}, QStringList{QStringLiteral("packs"), QStringLiteral("remove")},
          QStringList{QStringLiteral("packs"), QStringLiteral("sync")},
          QStringList{QStringLiteral("packs"), QStringLiteral("sync"), QStringLiteral("a"), QStringLiteral("b")},
          QStringList{QStringLiteral("packs"), QStringLiteral("list"), QStringLiteral("--xml")}}) {
        const CliRun run = keldra(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Try 'keldra packs --help'."))) << run.err.toStdString();
    }
    // Help that was asked for is no error: it goes to standard output and exits 0, while the wrong
    // calls above write their hint to standard error.
    const CliRun help = keldra({QStringLiteral("packs"), QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: keldra packs list [--json]\n")));
}

} // namespace
