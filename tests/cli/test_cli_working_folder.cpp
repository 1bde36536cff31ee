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
    struct Program {
        QString path;
        QString argument;
        QString answer;
    };
    const Program programs[] = {
        {build + QStringLiteral("/tools/cli/keldra"), QStringLiteral("--version"), QStringLiteral("keldra ")},
        {build + QStringLiteral("/tools/sim/keldra-sim"), QStringLiteral("--help"), QStringLiteral("Usage: keldra-sim")},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString crafted = folder.filePath(QStringLiteral("crafted.so.build"));
    const QString error = compileSharedObject(craftedSource, crafted);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    for (const Program &program : programs) {
        SCOPED_TRACE(program.path.toStdString());
        const QStringList needed = neededLibraries(program.path);
        ASSERT_FALSE(needed.isEmpty()) << "cannot read what " << program.path.toStdString() << " links";
        for (const QString &name : needed) {
            const QString copy = folder.filePath(name);
            if (!QFile::exists(copy))
                ASSERT_TRUE(QFile::copy(crafted, copy)) << name.toStdString();
        }
        QProcess process;
        process.setWorkingDirectory(folder.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        environment.remove(QStringLiteral("LD_PRELOAD"));
        process.setProcessEnvironment(environment);
        process.start(program.path, {program.argument});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(out.startsWith(program.answer)) << out.toStdString() << err.toStdString();
        EXPECT_FALSE(QFile::exists(folder.filePath(mark))) << "a crafted library was loaded from the working folder";
    }
    // The one the fault was found with is among them.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("libserialport.so.0"))));
}

} // namespace
