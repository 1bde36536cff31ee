/*
 * Vets a file that holds secrets and reads the broker login out of it. readCredentials asks
 * credentialFileProblem first and opens the file only when that returns nothing; otherwise the
 * reason becomes the thrown GatewayError. Parsing is strict: a single line that fits neither
 * setting ends the read, so a caller gets both values or an exception.
 */
#include "gateway_credentials.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keldra::mqtt {

// The parameter has been moved from, so _utf8 is built from _message, which is declared and thus
// initialised first.
GatewayError::GatewayError(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}

std::optional<QString> credentialFileProblem(const QString &path) {
    struct stat st {};
    // stat follows symbolic links: type, owner and mode below are those of the target.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(path);
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user (uid %2)").arg(path).arg(st.st_uid);
    // One group or other bit is enough: 0640 leaves 040 and is refused, 0600 and 0400 leave 0.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("permissions %1 for %2 are too open: it holds a secret, so only its owner may read it "
                              "(chmod 600 %2)")
            .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')), path);
    return std::nullopt;
}

Credentials readCredentials(const QString &path) {
    if (const auto problem = credentialFileProblem(path))
        throw GatewayError(*problem);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw GatewayError(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    // The extra byte tells a file of exactly 65536 bytes, which passes, from a longer one without
    // reading all of it.
    const QByteArray text = file.read(64 * 1024 + 1);
    if (text.size() > 64 * 1024)
        throw GatewayError(QStringLiteral("%1 is too large for a credentials file").arg(path));

    Credentials out;
    bool haveUser = false, havePassword = false;
    const QList<QByteArray> rows = text.split('\n');
    for (int i = 0; i < rows.size(); ++i) {
        QByteArray row = rows[i];
        if (row.endsWith('\r'))
            row.chop(1);
        const QByteArray trimmed = row.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        // The first '=' splits, so "password = a=b" gives a=b. With nothing before it the key
        // stays empty and the line is refused below.
        const qsizetype eq = trimmed.indexOf('=');
        const QByteArray key = eq > 0 ? trimmed.left(eq).trimmed() : QByteArray();
        const QByteArray value = eq > 0 ? trimmed.mid(eq + 1).trimmed() : QByteArray();
        // The line's text is never repeated: it may be the password itself.
        if (key == "user" && !haveUser && !value.isEmpty()) {
            out.user = QString::fromUtf8(value);
            haveUser = true;
        } else if (key == "password" && !havePassword && !value.isEmpty()) {
            out.password = value;
            havePassword = true;
        } else {
            // A repeated setting, an empty value and an unknown key all end here. Blank and
            // comment lines count towards the line number.
            throw GatewayError(QStringLiteral("%1:%2: expected one \"user = NAME\" and one \"password = SECRET\" line")
                                   .arg(path)
                                   .arg(i + 1));
        }
    }
    if (!haveUser || !havePassword)
        throw GatewayError(QStringLiteral("%1: needs a \"user = NAME\" and a \"password = SECRET\" line").arg(path));
    return out;
}

} // namespace keldra::mqtt
