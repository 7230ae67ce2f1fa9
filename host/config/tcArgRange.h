#pragma once

#include <string>

// The values a number argument of a configurable property takes: a lowest
// and a highest value, each included or not, either end open. A binding
// checks its argument against it (tcu::binding::Args::checkRange) and the
// parser's registry keeps it with the argument, so that the class reference
// and the schema (lobeview --list-classes, --schema) show the range the
// binding takes.
//
//   constexpr tcArgRange kEdge = tcArgRange::between(1, 8192);   // "1 to 8192"
//   constexpr tcArgRange kLength = tcArgRange::above(0, "m");   // "above 0 m"
class tcArgRange {
public:
    // No range: every value of the type.
    constexpr tcArgRange() = default;

    // minimum to maximum, both included.
    static constexpr tcArgRange between(double minimum, double maximum, const char* unit = nullptr) {
        return tcArgRange(minimum, maximum, HAS_MINIMUM | HAS_MAXIMUM, unit);
    }
    // minimum or more.
    static constexpr tcArgRange atLeast(double minimum, const char* unit = nullptr) {
        return tcArgRange(minimum, 0.0, HAS_MINIMUM, unit);
    }
    // Above minimum, which is not included.
    static constexpr tcArgRange above(double minimum, const char* unit = nullptr) {
        return tcArgRange(minimum, 0.0, HAS_MINIMUM | MINIMUM_EXCLUDED, unit);
    }
    // Below maximum, which is not included.
    static constexpr tcArgRange below(double maximum, const char* unit = nullptr) {
        return tcArgRange(0.0, maximum, HAS_MAXIMUM | MAXIMUM_EXCLUDED, unit);
    }
    // Above minimum and below maximum, neither included.
    static constexpr tcArgRange inside(double minimum, double maximum, const char* unit = nullptr) {
        return tcArgRange(minimum, maximum, HAS_MINIMUM | HAS_MAXIMUM | MINIMUM_EXCLUDED | MAXIMUM_EXCLUDED, unit);
    }
    // A bit mask of at most bits bits (0 to 2^bits - 1), for 1 to 64 bits.
    static constexpr tcArgRange bits(int bits) {
        tcArgRange range(0.0, bits >= 64 ? 18446744073709551615.0 : double((1ull << bits) - 1ull),
                         HAS_MINIMUM | HAS_MAXIMUM, nullptr);
        range.m_bits = bits;
        return range;
    }

    // Whether any end is set.
    constexpr bool isSet() const { return (m_flags & (HAS_MINIMUM | HAS_MAXIMUM)) != 0; }
    constexpr bool hasMinimum() const { return (m_flags & HAS_MINIMUM) != 0; }
    constexpr bool hasMaximum() const { return (m_flags & HAS_MAXIMUM) != 0; }
    // Meaningful only when the end is set.
    constexpr double getMinimum() const { return m_minimum; }
    constexpr double getMaximum() const { return m_maximum; }
    constexpr bool isMinimumIncluded() const { return (m_flags & MINIMUM_EXCLUDED) == 0; }
    constexpr bool isMaximumIncluded() const { return (m_flags & MAXIMUM_EXCLUDED) == 0; }
    // The width of a bit mask range (bits()), else 0.
    constexpr int getBits() const { return m_bits; }
    // The unit the description ends with, or null.
    constexpr const char* getUnit() const { return m_unit; }

    // Whether value lies in the range (never for NaN; always without a range).
    bool contains(double value) const;
    // The range as reports and the reference say it: "1 to 8192", "above 0",
    // "0 or more", "below 180", "above 0 and below 180", "at most 32 bits",
    // with the unit after it ("above 0 seconds"); "" without a range.
    std::string describe() const;
    // A number as describe() writes it: whole numbers below ten million
    // without a point, others in the shortest form that reads back the same
    // ("0.5", "1e7").
    static std::string formatNumber(double value);

private:
    enum Flag { HAS_MINIMUM = 1, HAS_MAXIMUM = 2, MINIMUM_EXCLUDED = 4, MAXIMUM_EXCLUDED = 8 };
    constexpr tcArgRange(double minimum, double maximum, int flags, const char* unit)
        : m_minimum(minimum), m_maximum(maximum), m_flags(flags), m_unit(unit) {}

    double m_minimum = 0.0;
    double m_maximum = 0.0;
    int m_flags = 0;
    int m_bits = 0;
    const char* m_unit = nullptr;
};
