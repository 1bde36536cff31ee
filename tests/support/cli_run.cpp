/*
 * Locates the built tool, runs it as a child process and blocks until it ends, so a test gets the
 * exit code and both outputs in one value. A run that fails to start or overruns its limit adds a
 * test failure and returns the default result, whose exit code is -1.
 */
#include "cli_run.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace keldra::test {

QString keldraPath() {
    const QString buildDir = qEnvironmentVariable("KELDRA_BUILD_DIR");
    if (!buildDir.isEmpty())
        return buildDir + QStringLiteral("/tools/cli/keldra");
    // Run by hand from <build>/tests: the tool sits in <build>/tools/cli.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // Two steps up reach the build folder: /b/tests/t becomes /b, which gives /b/tools/cli/keldra.
    return QString::fromStdString((self.parent_path().parent_path() / "tools" / "cli" / "keldra").string());
}

CliRun runKeldra(const QStringList &args, const QMap<QString, QString> &environment, int timeoutMs) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool records into the user's data folder: never this machine's from a test.
    static QTemporaryDir privateData;
    env.insert(QStringLiteral("XDG_DATA_HOME"), privateData.path());
    // Applied after the private folder, so a caller's own XDG_DATA_HOME replaces it.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(keldraPath(), args);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << keldraPath().toStdString() << " (build the keldra target first)";
        return {};
    }
    // Ends standard input, so a tool that reads it sees end of file instead of waiting until the
    // limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "keldra did not finish: " << args.join(QLatin1Char(' ')).toStdString();
        return {};
    }
    // A crash gives -1 without adding a test failure, so the caller has to check the code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace keldra::test
