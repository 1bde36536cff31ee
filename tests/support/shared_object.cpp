/*
 * Writes C source beside the wanted output, runs cc on it and waits, handing back an error text or
 * an empty one.
 */
#include "shared_object.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace keldra::test {

QString compileSharedObject(const QString &source, const QString &path) {
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("cc"));
    if (compiler.isEmpty())
        return QStringLiteral("no C compiler (cc) found");
    const QString sourcePath = path + QStringLiteral(".c");
    QFile file(sourcePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(source.toUtf8()) < 0)
        return QStringLiteral("cannot write ") + sourcePath;
    // Flushes the buffered source to the file before cc reads it.
    file.close();
    QProcess cc;
    // Puts cc's diagnostics from stderr into the readAll text below.
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.start(compiler, {QStringLiteral("-shared"), QStringLiteral("-fPIC"), QStringLiteral("-o"), path, sourcePath});
    // A cc that cannot start fails the wait as well.
    if (!cc.waitForFinished(60000) || cc.exitStatus() != QProcess::NormalExit || cc.exitCode() != 0)
        return QStringLiteral("cc failed: ") + QString::fromLocal8Bit(cc.readAll());
    QFile::remove(sourcePath);
    return {};
}

} // namespace keldra::test
