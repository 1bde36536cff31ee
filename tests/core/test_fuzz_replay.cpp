// Every seed and every saved finding of the fuzz targets, run through the same target functions
// as the libFuzzer programs, in the regular build: a finding that was fixed stays fixed.

#include "fuzz_targets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

namespace keldra::fuzz {

void PrintTo(const Target &target, std::ostream *os) { *os << target.name; }

namespace {

QStringList filesUnder(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, everySeedAndSavedFindingEndsInAnAnswerOrADocumentedRefusal) {
    const Target &target = GetParam();
    const QDir root(fuzzSourceDir());
    const QStringList seeds = filesUnder(root.filePath(QStringLiteral("corpus/") + QLatin1String(target.name)));
    // An empty or misplaced corpus would make this test pass without replaying anything.
    ASSERT_FALSE(seeds.isEmpty()) << "no seeds for " << target.name << " under " << root.path().toStdString();
    const QStringList files =
        seeds + filesUnder(root.filePath(QStringLiteral("findings/") + QLatin1String(target.name)));
    for (const QString &path : files) {
        SCOPED_TRACE(root.relativeFilePath(path).toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        try {
            target.run({reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())});
        } catch (const std::exception &e) {
            ADD_FAILURE() << "finding: " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets().begin(), targets().end()),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
} // namespace keldra::fuzz
