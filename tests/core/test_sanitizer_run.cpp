// The sanitizer run (scripts/test) hands its options to every test: leaks are reported past the
// suppressions of system libraries only, and the first report of any sanitizer ends the test. Were
// they lost on the way, leaks would go unreported and a report would not stop the test.
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
TEST(SanitizerRun, theRunsOptionsReachTheTests) {
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    EXPECT_TRUE(asan.contains(QStringLiteral("detect_leaks=1"))) << asan.toStdString();
    EXPECT_TRUE(asan.contains(QStringLiteral("abort_on_error=1"))) << asan.toStdString();
    EXPECT_TRUE(qEnvironmentVariable("UBSAN_OPTIONS").contains(QStringLiteral("halt_on_error=1")));
    const QString lsan = qEnvironmentVariable("LSAN_OPTIONS");
    const QRegularExpressionMatch suppressions =
        QRegularExpression(QStringLiteral("(?:^|:)suppressions=([^:]+)")).match(lsan);
    ASSERT_TRUE(suppressions.hasMatch()) << lsan.toStdString();
    QFile file(suppressions.captured(1));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_TRUE(file.readAll().contains("leak:"));
}
#else
TEST(SanitizerRun, theRunsOptionsReachTheTests) { GTEST_SKIP() << "checked in the sanitizer build"; }
#endif

} // namespace
