#pragma once
// Raw, non-blocking access to a terminal from a test: what the relays between the program and
// simulated devices need.

#include <QByteArray>
#include <QString>

namespace keldra::test {

// Opens path read-write, non-blocking, in raw mode; -1 when it cannot be opened.
int openRawTerminal(const QString &path);
// Everything readable now.
QByteArray drainFd(int fd);
// Writes all of bytes; gives up only when the descriptor fails.
void writeAllFd(int fd, const QByteArray &bytes);

} // namespace keldra::test
