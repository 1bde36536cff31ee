#pragma once
// The broker's user name and password, read from a file that only its owner may read (as ssh
// treats a private key): a password is never taken from the command line, where every user of the
// machine can see it, and never written to a log.

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace keldra::mqtt {

// A refusal of the gateway's, with one message for the user.
class GatewayError : public std::exception {
public:
    explicit GatewayError(QString message);
    const QString &message() const noexcept { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

struct Credentials {
    QString user;
    QByteArray password; // kept as bytes: handed to the library as it is, never formatted into a text
};

// Why a file of secrets (the credentials, a client key) must not be used: not a regular file, or
// one that the group or other users may read or change, or one that belongs to another user than
// root or the one running. Nothing when it is fine.
std::optional<QString> credentialFileProblem(const QString &path);

// Reads "user = NAME" and "password = SECRET" lines (# comments, blank lines). Throws GatewayError
// when the file is refused (credentialFileProblem) or malformed; no message holds the password.
Credentials readCredentials(const QString &path);

} // namespace keldra::mqtt
