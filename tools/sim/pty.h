#pragma once
// One pseudo-terminal pair in raw mode. The simulator keeps the master side; the slave side is the
// "serial port" that libmodbus (inner pair) or the user's master (outer pair) opens.

#include "fd.h"

#include <QString>

#include <optional>

namespace keldra::sim {

class Pty {
public:
    // A new pair with a non-blocking master, or nothing with the reason in error.
    static std::optional<Pty> open(QString *error);

    int master() const { return _master.get(); }
    QString slavePath() const { return _slavePath; }
    // Opens the slave side and keeps it open for the life of the pair, so the master never sees a
    // hang-up while no program has the port open.
    bool holdSlaveOpen(QString *error);
    int heldSlave() const { return _heldSlave.get(); }

private:
    Fd _master;
    Fd _heldSlave;
    QString _slavePath;
};

} // namespace keldra::sim
