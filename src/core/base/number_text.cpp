/*
 * Turns a double into its shortest round-trip decimal text by taking the digits and exponent from
 * to_chars and placing the decimal point itself.
 */
#include "base/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace keldra {

std::string plainNumberString(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";

    // The scientific form of to_chars carries exactly the shortest round-trip digits;
    // the fixed form would print every digit of a large whole number instead.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc())
        return "NaN";
    const std::string scientific(buffer, end);

    std::string sign;
    std::string digits;
    int exponent = 0;
    {
        std::size_t i = 0;
        if (scientific[i] == '-') {
            sign = "-";
            ++i;
        }
        for (; i < scientific.size() && scientific[i] != 'e'; ++i) {
            if (scientific[i] != '.')
                digits += scientific[i];
        }
        // atoi takes the sign and leading zeros, so "e-07" gives -7.
        if (i < scientific.size())
            exponent = std::atoi(scientific.c_str() + i + 1);
    }

    const double magnitude = std::fabs(value);
    // Zero is below 1e-6 too, but must reach the fixed form, where it prints as "0.0".
    if (magnitude != 0.0 && (magnitude >= 1e21 || magnitude < 1e-6)) {
        std::string text = sign + digits.substr(0, 1);
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        text += exponent < 0 ? "e-" : "e+";
        text += std::to_string(std::abs(exponent));
        return text;
    }

    // Position of the decimal point counted from the first digit.
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // 0.00015 has digits "15" and exponent -4, so point is -3 and three zeros go before the
    // digits.
    if (point <= 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    // 1500 has digits "15" and point 4, so two zeros are appended, giving "1500.0".
    if (point >= count)
        return sign + digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    // The point falls inside the digits: 12.5 has digits "125" and point 2.
    return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
}

QString plainNumberText(double value) { return QString::fromStdString(plainNumberString(value)); }

} // namespace keldra
