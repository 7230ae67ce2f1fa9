/*
 * Tests a number against a range and puts the range into words. contains() and describe() read the
 * same flags for open, included and excluded ends, so the check and the text agree. describe()
 * writes its numbers through formatNumber(), except for a bit mask, which it describes by its
 * width.
 */
#include "host/config/tcArgRange.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

bool tcArgRange::contains(double value) const {
    // NaN compares false with everything, so it would slip through both tests below and count as
    // inside.
    if (std::isnan(value)) return false;
    if (hasMinimum() && (isMinimumIncluded() ? value < m_minimum : value <= m_minimum)) return false;
    if (hasMaximum() && (isMaximumIncluded() ? value > m_maximum : value >= m_maximum)) return false;
    return true;
}

std::string tcArgRange::formatNumber(double value) {
    char text[64];
    // Whole numbers below ten million as they are written in a table.
    if (std::fabs(value) < 1e7 && value == std::floor(value)) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    // The shortest of the %g forms that reads back the same value ("1e7").
    for (int digits = 1; digits <= 17; ++digits) {
        // 0.25 gives "0.2" at one digit, which reads back differently, and "0.25" at two, where
        // the loop stops.
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    // "1e+07" reads "1e7".
    std::string result = text;
    const std::size_t e = result.find('e');
    if (e != std::string::npos) {
        std::string exponent = result.substr(e + 1);
        const bool negative = !exponent.empty() && exponent[0] == '-';
        // The sign goes before the zeros are stripped, or "-05" would keep its zero; it comes back
        // as "e-5".
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        result = result.substr(0, e + 1) + (negative ? "-" : "") + exponent;
    }
    return result;
}

std::string tcArgRange::describe() const {
    if (!isSet()) return std::string();
    std::string text;
    // A bit mask has both ends set too, so it is tested first; otherwise bits(8) would read "0 to
    // 255".
    if (m_bits > 0) {
        text = "at most " + std::to_string(m_bits) + " bits";
    } else if (hasMinimum() && hasMaximum()) {
        const std::string low = formatNumber(m_minimum), high = formatNumber(m_maximum);
        if (isMinimumIncluded() && isMaximumIncluded())
            text = low + " to " + high;
        else if (!isMinimumIncluded() && !isMaximumIncluded())
            text = "above " + low + " and below " + high;
        else if (isMinimumIncluded())
            text = low + " or more, below " + high;
        else
            text = "above " + low + ", at most " + high;
    } else if (hasMinimum()) {
        text = isMinimumIncluded() ? formatNumber(m_minimum) + " or more" : "above " + formatNumber(m_minimum);
    } else {
        text = isMaximumIncluded() ? "at most " + formatNumber(m_maximum) : "below " + formatNumber(m_maximum);
    }
    if (m_unit && *m_unit) text += std::string(" ") + m_unit;
    return text;
}
