// A program started in a folder that holds libraries named like the ones it links (a shared folder,
// a download) loads the system's libraries, never those; and a copy of the program, or a link to it,
// loads a module only from beside the program it is, and only one that nobody else can have put
// there. The crafted libraries here would leave a mark in the folder and end the program from their
// constructor.
#include "catalogue/http_fetch.h"
#include "shared_object.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

// A copy of the tool in DIR/bin looks for its modules in DIR/lib/…, a folder that another user may
// have made in a shared place: a module there is loaded only when the file and its folder can be
// changed by nobody but their owner, and that owner is root or the user. A link to the tool loads
// the modules of the tool it leads to, whatever lies beside the link. The HTTP module is the one a
// pack sync loads first; a sync that gets as far as the network loaded it.
TEST(ProgramFolder, aCopyOrALinkLoadsOnlyAModuleNobodyElseCouldHavePutBesideIt) {
    const QString build = QFileInfo(qEnvironmentVariable("KELDRA_BUILD_DIR")).canonicalFilePath();
    ASSERT_FALSE(build.isEmpty());
    const QString keldra = build + QStringLiteral("/tools/cli/keldra");
    // Where an installed program looks, below the folder that holds its bin/ (this test program
    // lies one folder below the build folder as an installed one does below its prefix).
    const QString installedPlace = QDir(build).relativeFilePath(keldra::httpModuleCandidates().first());
    ASSERT_TRUE(installedPlace.startsWith(QStringLiteral("lib/"))) << installedPlace.toStdString();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString crafted = scratch.filePath(QStringLiteral("crafted.so"));
    const QString error = compileSharedObject(craftedSource, crafted);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    enum class Program { copy, link };
    struct Case {
        const char *name;
        Program program;
        QString module;    // the file put at the installed place beside the program
        mode_t folderMode; // of the folder that holds it
        bool otherOwner;   // that folder made by another user (giving it away takes root)
        QString refusal;   // empty: the sync reaches the network
    };
    const QString buildModule = build + QStringLiteral("/lib/keldra-http.so");
    const Case cases[] = {
        {"a copy with this build's module beside it", Program::copy, buildModule, 0755, false, {}},
        {"a copy whose module folder all can change", Program::copy, crafted, 0777, false,
         QStringLiteral("its folder can be changed by other users")},
        {"a copy whose module folder another user made", Program::copy, crafted, 0755, true,
         QStringLiteral("its folder belongs to another user")},
        {"a link with a library beside it", Program::link, crafted, 0755, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", c.name);
            continue;
        }
        QTemporaryDir prefix;
        ASSERT_TRUE(prefix.isValid());
        ASSERT_TRUE(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
        const QString program = prefix.filePath(QStringLiteral("bin/keldra"));
        const bool made = c.program == Program::copy ? QFile::copy(keldra, program) : QFile::link(keldra, program);
        ASSERT_TRUE(made) << program.toStdString();
        const QString module = prefix.filePath(installedPlace);
        const QString folder = QFileInfo(module).absolutePath();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(c.module, module));
        ASSERT_EQ(::chmod(QFile::encodeName(module).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }

        QProcess process;
        process.setWorkingDirectory(prefix.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), prefix.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(environment);
        // Nothing listens on port 1: a sync that loaded its module fails at the connection.
        process.start(program, {QStringLiteral("packs"), QStringLiteral("sync"), QStringLiteral("http://127.0.0.1:1")});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(err.startsWith(QStringLiteral("Sync failed: http://127.0.0.1:1/manifest.json: "))) << err.toStdString();
        } else {
            EXPECT_EQ(err, QStringLiteral("Sync failed: cannot download: ") + module + QStringLiteral(" is refused: ") +
                               c.refusal + QLatin1Char('\n'));
        }
        EXPECT_FALSE(QFile::exists(prefix.filePath(mark))) << "a crafted module was loaded";
    }
}

} // namespace
