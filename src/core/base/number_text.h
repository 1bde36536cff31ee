#pragma once
// The one way numbers are printed as plain text in messages, range labels and files.

#include <QString>

#include <string>

namespace keldra {

// Shortest decimal text that reads back as the same double, with ".0" after a whole number
// ("150.0", "0.1", "-2.5"). Magnitudes from 1e21 up and below 1e-6 (zero excepted) use the
// exponent form ("3.4028235e+38", "1.5e-7"). NaN and infinities print as "NaN", "Infinity",
// "-Infinity".
std::string plainNumberString(double value);
QString plainNumberText(double value);

} // namespace keldra
