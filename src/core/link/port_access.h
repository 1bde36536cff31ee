#pragma once
// Why a serial port could not be opened for reading and writing, said so that a technician can
// fix it (on Linux: the device's group, whether the user is in it, the command to join it), and
// the stable /dev/serial/by-id names that tell two adapters apart.

#include <QMap>
#include <QString>
#include <QStringList>

namespace keldra {

// What the system says about one device node and the user who wants it.
struct PortAccessFacts {
    QString path;
    QString group;              // the group that owns the node ("dialout"); empty when unknown
    bool groupCanReadWrite = false;
    QString user;               // the user's login name
    bool userInGroup = false;   // the group lists the user (or is the user's primary group)
    bool sessionHasGroup = false; // this process already runs with that group
};

// The explanation and fix for facts about a node this user could not open; empty when the
// facts show no permission problem.
QString portAccessHelp(const PortAccessFacts &facts);

// The same for a path, with the facts read from the system (the node's owner group and mode,
// the user database, this process's groups). Empty when the node can be opened or is absent.
QString portAccessHelp(const QString &path);

// Stable names of serial devices: the symlinks of `folder` (normally /dev/serial/by-id) keyed by
// the device node they point to ("/dev/ttyUSB0" → "/dev/serial/by-id/usb-…-if00-port0").
QMap<QString, QString> serialByIdNames(const QString &folder = QStringLiteral("/dev/serial/by-id"));

} // namespace keldra
