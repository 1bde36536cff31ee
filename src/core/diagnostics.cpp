/*
 * Defines the logging categories, whose names let Qt filter rules switch them separately.
 */
#include "diagnostics.h"

namespace keldra {
Q_LOGGING_CATEGORY(lcLink, "keldra.link")
Q_LOGGING_CATEGORY(lcModbus, "keldra.modbus")
} // namespace keldra
