// Whole-file replacement: a reader sees the old file or the complete new one, and a failed
// write leaves neither a damaged target nor a stray temporary file.
#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
void PrintTo(const QStringList &list, std::ostream *os) { *os << list.join(QStringLiteral(", ")).toStdString(); }

using namespace keldra;

namespace {

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(AtomicFile, writesAndReplacesWholeFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.json"));
    QByteArray binary;
    for (int b = 0; b < 256; ++b)
        binary += char(b);

    writeFileAtomically(path, binary.repeated(1000));
    EXPECT_EQ(contents(path), binary.repeated(1000));

    // A shorter file replaces the longer one entirely, nothing of the old tail survives.
    writeFileAtomically(path, "{}");
    EXPECT_EQ(contents(path), QByteArray("{}"));

    writeFileAtomically(path, QByteArray());
    EXPECT_EQ(contents(path), QByteArray());
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("export.json")});
}

TEST(AtomicFile, failureNamesTheFileAndLeavesNothingBehind) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const auto failureOf = [](const QString &path) {
        try {
            writeFileAtomically(path, "data");
        } catch (const FileWriteError &e) {
            EXPECT_STREQ(e.what(), e.message().toUtf8().constData());
            return e.message();
        }
        return QStringLiteral("(written)");
    };

    EXPECT_TRUE(failureOf(dir.filePath(QStringLiteral("missing/export.pdf")))
                    .startsWith(QStringLiteral("Could not write export.pdf: ")));

    // A folder where the file should go is neither replaced nor touched.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("export.pdf")));
    EXPECT_TRUE(failureOf(dir.filePath(QStringLiteral("export.pdf")))
                    .startsWith(QStringLiteral("Could not write export.pdf: ")));
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("export.pdf")});
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("export.pdf"))).isDir());
}

} // namespace
