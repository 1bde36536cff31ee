// Modules are code run with the user's rights. Only a file that nobody else can change, in a folder
// nobody else can change, that answers this build's identity is loaded; anything else is refused
// with its reason (in the user's message and as a warning), and nothing of it is called. And a
// module is looked for only in the installed place next to the program or, by a program of the
// build tree, in the tree.
#include "base/modules.h"
#include "shared_object.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace keldra;
using namespace keldra::test;

namespace {

// The fixture module's entry answers 42; one that must never be called ends the test instead.
QString moduleSource(const QString &build, bool mayBeCalled = true) {
    QString source;
    if (!build.isNull())
        source += QStringLiteral("const char keldra_module_build[] = \"%1\";\n").arg(build);
    source += QStringLiteral("#include <stdio.h>\n"
                             "#include <stdlib.h>\n"
                             "static const int answer = 42;\n"
                             "const int *keldra_test_entry(void) { %1 return &answer; }\n")
                  .arg(mayBeCalled ? QString()
                                   : QStringLiteral("fputs(\"a refused module was called\\n\", stderr); abort();"));
    return source;
}

// The warnings of the module loader, while one is alive.
class WarningLog {
public:
    WarningLog() {
        lines().clear();
        _previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("keldra.modules"))
                lines() << text;
        });
    }
    ~WarningLog() { qInstallMessageHandler(_previous); }
    static QStringList &lines() {
        static QStringList seen;
        return seen;
    }

private:
    QtMessageHandler _previous = nullptr;
};

void chmodOrFail(const QString &path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// A module file `keldra-test.so` alone in a folder of its own, both 0755.
struct ModuleFolder {
    QString folder;
    QString file;
};

ModuleFolder makeModule(const QTemporaryDir &root, const QString &name, const QString &source) {
    ModuleFolder made{root.filePath(name), root.filePath(name) + QStringLiteral("/keldra-test.so")};
    EXPECT_TRUE(QDir().mkpath(made.folder));
    const QString error = compileSharedObject(source, made.file);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    chmodOrFail(made.folder, 0755);
    chmodOrFail(made.file, 0755);
    return made;
}

std::string lines(const QStringList &list) { return list.join(u'\n').toStdString(); }

const int *load(const QStringList &candidates, QStringList &reasons, const char *entry = "keldra_test_entry") {
    return loadModule<const int>(candidates, entry, QStringLiteral("test module"), reasons);
}

TEST(Modules, aModuleOfThisBuildThatOnlyItsOwnerCanChangeIsLoaded) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const ModuleFolder good = makeModule(root, QStringLiteral("good"), moduleSource(buildIdentity()));
    const ModuleFolder open = makeModule(root, QStringLiteral("open"), moduleSource(buildIdentity(), false));
    chmodOrFail(open.file, 0777);
    QStringList reasons;
    const int *answer = load({good.file}, reasons);
    ASSERT_NE(answer, nullptr) << reasons.join(u'\n').toStdString();
    EXPECT_EQ(*answer, 42);
    EXPECT_TRUE(reasons.isEmpty());
    // A refused candidate does not keep the next one from loading; it is still named.
    const WarningLog log;
    answer = load({open.file, good.file}, reasons);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(lines(reasons), lines({open.file + QStringLiteral(" is refused: it can be changed by other users")}));
}

TEST(Modules, refusesAModuleOthersCouldHaveChangedOrOfAnotherBuildAndSaysWhy) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString thisBuild = buildIdentity();
    const QString openFolder = root.filePath(QStringLiteral("open-folder"));
    ASSERT_TRUE(QDir().mkpath(openFolder));
    chmodOrFail(openFolder, 01777);
    const auto chownOrFail = [](const QString &path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0) << path.toStdString();
    };

    struct Case {
        const char *name;
        QString source;
        std::function<void(const ModuleFolder &)> change;
        QString why;
        const char *entry = "keldra_test_entry";
        bool asRoot = false; // giving a file to another user takes root
    };
    const Case cases[] = {
        {"writable by its group", moduleSource(thisBuild, false),
         [](const ModuleFolder &m) { chmodOrFail(m.file, 0775); }, QStringLiteral("it can be changed by other users")},
        {"writable by all", moduleSource(thisBuild, false), [](const ModuleFolder &m) { chmodOrFail(m.file, 0757); },
         QStringLiteral("it can be changed by other users")},
        {"in a folder its group can write", moduleSource(thisBuild, false),
         [](const ModuleFolder &m) { chmodOrFail(m.folder, 0775); },
         QStringLiteral("its folder can be changed by other users")},
        {"in a folder open to all (sticky)", moduleSource(thisBuild, false),
         [](const ModuleFolder &m) { chmodOrFail(m.folder, 01777); },
         QStringLiteral("its folder can be changed by other users")},
        {"another user's file", moduleSource(thisBuild, false), [&](const ModuleFolder &m) { chownOrFail(m.file); },
         QStringLiteral("it belongs to another user"), "keldra_test_entry", true},
        {"in another user's folder", moduleSource(thisBuild, false),
         [&](const ModuleFolder &m) { chownOrFail(m.folder); }, QStringLiteral("its folder belongs to another user"),
         "keldra_test_entry", true},
        // A link in a safe folder is judged by where it leads.
        {"a link to a file in an open folder", moduleSource(thisBuild, false),
         [&](const ModuleFolder &m) {
             const QString moved = openFolder + QStringLiteral("/linked.so");
             ASSERT_TRUE(QFile::rename(m.file, moved));
             ASSERT_TRUE(QFile::link(moved, m.file));
         },
         QStringLiteral("its folder can be changed by other users")},
        {"another build", moduleSource(QStringLiteral("0.9.0-20250101000000-0123456789ab"), false), nullptr,
         QStringLiteral("it belongs to another build (0.9.0-20250101000000-0123456789ab; this program is ") +
             thisBuild + QLatin1Char(')')},
        {"no build at all", moduleSource(QString(), false), nullptr,
         QStringLiteral("it is not a module of this program")},
        {"this build's, but not the module asked for", moduleSource(thisBuild, false), nullptr,
         QStringLiteral("it is not this build's test module"), "keldra_other_entry"},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRoot && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", c.name);
            continue;
        }
        const ModuleFolder module = makeModule(root, QStringLiteral("case%1").arg(++number), c.source);
        if (c.change)
            c.change(module);
        const WarningLog log;
        QStringList reasons;
        EXPECT_EQ(load({module.file}, reasons, c.entry), nullptr);
        const QString refused = module.file + QStringLiteral(" is refused: ") + c.why;
        EXPECT_EQ(lines(reasons), refused.toStdString());
        EXPECT_EQ(lines(WarningLog::lines()),
                  (QStringLiteral("refusing module ") + module.file + QStringLiteral(": ") + c.why).toStdString());
        // The file checks alone tell the first cases; the others pass them and are refused on loading.
        EXPECT_EQ(moduleFileRefusal(module.file).toStdString(), (c.change ? c.why : QString()).toStdString());
    }

    // A bare name would be looked up by the loader along its search path, which the environment sets.
    const WarningLog log;
    QStringList reasons;
    EXPECT_EQ(load({QStringLiteral("keldra-test.so")}, reasons), nullptr);
    EXPECT_EQ(lines(reasons), "keldra-test.so is refused: not a full path");
}

// A program looks next to itself, and only one that runs from the build tree looks in the tree.
TEST(Modules, areLookedForNextToTheProgramAndInTheBuildTreeOnlyByItsPrograms) {
    const QString tree = QFileInfo(qEnvironmentVariable("KELDRA_BUILD_DIR")).canonicalFilePath();
    ASSERT_FALSE(tree.isEmpty());
    const QString installed = QStringLiteral("../lib/x86_64-linux-gnu/keldra-console/keldra-x.so");
    struct Case {
        QString programFolder;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("/usr/bin"), {QStringLiteral("/usr/lib/x86_64-linux-gnu/keldra-console/keldra-x.so")}},
        {tree + QStringLiteral("/tools/cli"),
         {tree + QStringLiteral("/tools/lib/x86_64-linux-gnu/keldra-console/keldra-x.so"),
          tree + QStringLiteral("/lib/keldra-x.so")}},
        // A folder whose name only begins like the tree's is not in it.
        {tree + QStringLiteral("-copy/bin"), {tree + QStringLiteral("-copy/lib/x86_64-linux-gnu/keldra-console/keldra-x.so")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lines(moduleCandidatesFor(c.programFolder, QStringLiteral("keldra-x.so"), installed)), lines(c.expected))
            << c.programFolder.toStdString();
    // This test program runs from the build tree (its tests/ folder): the place beside it, then
    // the tree. Both are found from where the program itself lies, so a working folder elsewhere
    // (one that anybody may have filled) changes nothing.
    const QString started = QDir::currentPath();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const QStringList own = moduleCandidates(QStringLiteral("keldra-x.so"), installed);
    ASSERT_TRUE(QDir::setCurrent(started));
    EXPECT_EQ(lines(own), lines({tree + QStringLiteral("/lib/x86_64-linux-gnu/keldra-console/keldra-x.so"),
                                 tree + QStringLiteral("/lib/keldra-x.so")}));
}

} // namespace
