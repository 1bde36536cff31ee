#pragma once
// The file route: a path that is not a serial port but exists as a file, such as the
// pseudo-terminal of a simulated device. Bytes are written to and read from that file.

#include "link/serial_link.h"

#include <memory>

namespace keldra {

// Nothing when no file exists at path or it cannot be opened; a LinkError (permissionDenied)
// when the system refuses this user. A terminal gets the baud rate and parity.
std::unique_ptr<SerialLink> openFileLink(const QString &path, int baud = 9600, int parity = 0);

} // namespace keldra
