#pragma once
// Debug-log categories: one line per diagnostic, never shown to the user.

#include <QLoggingCategory>

namespace keldra {
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcModbus)
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
} // namespace keldra
