// The fault soak for two minutes, with every fault and every check of the full run: the simulated
// controller, scanner and meter drop, corrupt, garble and delay replies while the bus services poll
// them and a scripted user reads, writes (multi-word values and values changed at the device's
// keypad too) and switches, and the controller changes between whole degrees and tenths. The tool
// judges against the devices' own histories and frame logs and exits 0 only when every check held.

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

QString soakPath() {
    return QDir(qEnvironmentVariable("KELDRA_BUILD_DIR")).filePath(QStringLiteral("bench/soak"));
}

TEST(Soak, twoMinutesOfFaultsKeepEveryCheck) {
    ASSERT_TRUE(QFileInfo(soakPath()).isExecutable()) << "build the soak first: " << soakPath().toStdString();
    QProcess soak;
    soak.setProcessChannelMode(QProcess::MergedChannels);
    soak.start(soakPath(), {QStringLiteral("--minutes"), QStringLiteral("2")});
    ASSERT_TRUE(soak.waitForStarted());
    // Two minutes of soak, the devices' start and the last replies; a hang is a failure, not a wait.
    const bool ended = soak.waitForFinished(4 * 60 * 1000);
    if (!ended) {
        soak.kill();
        soak.waitForFinished();
    }
    const QByteArray output = soak.readAll();
    std::printf("%s\n", output.constData());
    ASSERT_TRUE(ended) << "the soak did not end";
    EXPECT_EQ(soak.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(soak.exitCode(), 0) << "a check did not hold (see the figures above)";
    EXPECT_TRUE(output.contains("result: every check held")) << "the figures were not printed";
}

} // namespace
