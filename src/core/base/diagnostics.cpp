/*
 * Defines the three log categories, each enabled from info level up.
 */
#include "base/diagnostics.h"

namespace keldra {
Q_LOGGING_CATEGORY(lcLink, "keldra.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModbus, "keldra.modbus", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHistory, "keldra.history", QtInfoMsg)
} // namespace keldra
