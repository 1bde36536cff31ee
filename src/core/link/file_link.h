#pragma once
// The file route: a path that is not a serial port but exists as a file, such as the
// pseudo-terminal of a simulated device. Bytes are written to and read from that file.

#include "link/serial_link.h"

#include <memory>

namespace keldra {

// Nothing when no file exists at path or it cannot be opened.
std::unique_ptr<SerialLink> openFileLink(const QString &path);

} // namespace keldra
