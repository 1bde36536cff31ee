#pragma once
// A serial port (a USB-to-RS-485 adapter) on libserialport. A path the library cannot
// open as a port falls back to the file route.

#include "link/serial_link.h"

#include <memory>

namespace keldra {

QCoro::Task<std::unique_ptr<SerialLink>> openSerialPortLink(QString path, int baud, int parity);

} // namespace keldra
