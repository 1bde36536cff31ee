// A program started in a folder that holds libraries named like the ones it links (a shared folder,
// a download) loads the system's libraries, never those. The crafted ones here would leave a mark
// in the folder and end the program from their constructor.
#include "shared_object.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace keldra::test;

namespace {

const QString mark = QStringLiteral("crafted-library-ran");

const QString craftedSource = QStringLiteral(R"(#include <fcntl.h>
#include <unistd.h>
__attribute__((constructor)) static void crafted(void) {
    int fd = open("crafted-library-ran", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        (void)write(fd, "ran\n", 4);
        close(fd);
    }
    _exit(97);
}
)");

// The libraries a program names (DT_NEEDED), as the dynamic loader looks them up.
QStringList neededLibraries(const QString &program) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), program});
    if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
        return {};
    QStringList names;
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
    for (auto it = needed.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput())); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

TEST(WorkingFolder, librariesNamedLikeTheProgramsOwnAreNotLoadedFromIt) {
    const QString build = qEnvironmentVariable("KELDRA_BUILD_DIR");
    const QString keldra = build + QStringLiteral("/tools/cli/keldra");
    const QString sim = build + QStringLiteral("/tools/sim/keldra-sim");
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString crafted = scratch.filePath(QStringLiteral("crafted.so"));
    const QString error = compileSharedObject(craftedSource, crafted);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    struct Case {
        QString program;
        QString argument;
        QString answer;
        QStringList libraries; // empty: every library the program names
    };
    const Case cases[] = {
        // The serial-port library alone: loaded, its constructor would run and end the program.
        {keldra, QStringLiteral("--version"), QStringLiteral("keldra "), {QStringLiteral("libserialport.so.0")}},
        {keldra, QStringLiteral("--version"), QStringLiteral("keldra "), {}},
        {sim, QStringLiteral("--help"), QStringLiteral("Usage: keldra-sim"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program.toStdString() + " in a folder of " +
                     (c.libraries.isEmpty() ? std::string("all its libraries") : c.libraries.join(u' ').toStdString()));
        const QStringList libraries = c.libraries.isEmpty() ? neededLibraries(c.program) : c.libraries;
        ASSERT_FALSE(libraries.isEmpty()) << "cannot read what the program links";
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const QString &name : libraries)
            ASSERT_TRUE(QFile::copy(crafted, folder.filePath(name))) << name.toStdString();

        QProcess process;
        process.setWorkingDirectory(folder.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        environment.remove(QStringLiteral("LD_PRELOAD"));
        process.setProcessEnvironment(environment);
        process.start(c.program, {c.argument});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << err.left(2000).toStdString();
        EXPECT_TRUE(out.startsWith(c.answer)) << out.toStdString();
        EXPECT_FALSE(QFile::exists(folder.filePath(mark))) << "a crafted library was loaded from the working folder";
    }
}

} // namespace
