#include "host/config/tcVariant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {
bool equalsNoCase(const char* text, const char* word) {
    for (; *text && *word; ++text, ++word) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != *word) return false;
    }
    return *text == '\0' && *word == '\0';
}

// from_chars reads the C locale's number syntax whatever the process locale
// is, so "1.5" means the same on every machine. It takes no leading '+';
// one is allowed here before a digit or a point.
const char* skipPlus(const char* first, const char* last) {
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-' && first[1] != '+') return first + 1;
    return first;
}

template <class T>
bool parseReal(const char* text, T* value) {
    if (!text || !value) return false;
    const char* last = text + std::strlen(text);
    const char* first = skipPlus(text, last);
    if (first == last) return false;
    T parsed{};
    auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != last) return false;
    if (!std::isfinite(parsed)) return false;  // "nan", "inf" and "infinity" parse but are no values
    *value = parsed;
    return true;
}
}  // namespace

void tcVariant::clear() {
    m_type = TYPE_NONE;
    m_reference = nullptr;
    m_string.clear();
}

void tcVariant::setInt(int value) {
    clear();
    m_type = TYPE_INT;
    m_int = value;
}

void tcVariant::setBool(bool value) {
    clear();
    m_type = TYPE_BOOL;
    m_bool = value;
}

void tcVariant::setFloat(float value) {
    clear();
    m_type = TYPE_FLOAT;
    m_float = value;
}

void tcVariant::setDouble(double value) {
    clear();
    m_type = TYPE_DOUBLE;
    m_double = value;
}

void tcVariant::setString(const char* text) {
    clear();
    m_type = TYPE_STRING;
    m_string = text ? text : "";
}

void tcVariant::setKeyword(const char* text) {
    clear();
    m_type = TYPE_KEYWORD;
    m_string = text ? text : "";
}

void tcVariant::setBitmask(unsigned long value) {
    clear();
    m_type = TYPE_BITMASK;
    m_bitmask = value;
}

void tcVariant::setReference(tbBase* object) {
    clear();
    m_type = TYPE_REFERENCE;
    m_reference = object;
}

const char* tcVariant::getString() const {
    return (m_type == TYPE_STRING || m_type == TYPE_KEYWORD) ? m_string.c_str() : nullptr;
}

bool tcVariant::isValidType(int type) {
    switch (type) {
        case TYPE_INT:
        case TYPE_BOOL:
        case TYPE_FLOAT:
        case TYPE_DOUBLE:
        case TYPE_STRING:
        case TYPE_KEYWORD:
        case TYPE_BITMASK:
        case TYPE_REFERENCE:
            return true;
        default:
            return false;
    }
}

const char* tcVariant::getTypeName(int type) {
    switch (type) {
        case TYPE_INT:
            return "integer";
        case TYPE_BOOL:
            return "boolean";
        case TYPE_FLOAT:
            return "float";
        case TYPE_DOUBLE:
            return "double";
        case TYPE_STRING:
            return "string";
        case TYPE_KEYWORD:
            return "keyword";
        case TYPE_BITMASK:
            return "bit mask";
        case TYPE_REFERENCE:
            return "reference";
        default:
            return "unknown type";
    }
}

bool tcVariant::parseInt(const char* text, int* value) {
    if (!text || !value) return false;
    const char* last = text + std::strlen(text);
    const char* first = skipPlus(text, last);
    if (first == last) return false;
    int parsed = 0;
    auto result = std::from_chars(first, last, parsed, 10);
    if (result.ec != std::errc() || result.ptr != last) return false;
    *value = parsed;
    return true;
}

bool tcVariant::parseBool(const char* text, bool* value) {
    if (!text || !value) return false;
    if (equalsNoCase(text, "true") || equalsNoCase(text, "on") || std::strcmp(text, "1") == 0) {
        *value = true;
        return true;
    }
    if (equalsNoCase(text, "false") || equalsNoCase(text, "off") || std::strcmp(text, "0") == 0) {
        *value = false;
        return true;
    }
    return false;
}

bool tcVariant::parseFloat(const char* text, float* value) { return parseReal(text, value); }

bool tcVariant::parseDouble(const char* text, double* value) { return parseReal(text, value); }

bool tcVariant::parseBitmask(const char* text, unsigned long* value) {
    if (!text || !value) return false;
    const char* first = text;
    const char* last = text + std::strlen(text);
    int base = 10;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
        base = 16;
    }
    // from_chars takes no sign for unsigned types, so "-1" is refused here
    // instead of wrapping around to every bit set.
    if (first == last) return false;
    unsigned long parsed = 0;
    auto result = std::from_chars(first, last, parsed, base);
    if (result.ec != std::errc() || result.ptr != last) return false;
    *value = parsed;
    return true;
}

bool tcVariant::setFromText(Type type, const char* text) {
    if (!text) return false;
    switch (type) {
        case TYPE_INT: {
            int v = 0;
            if (!parseInt(text, &v)) return false;
            setInt(v);
            return true;
        }
        case TYPE_BOOL: {
            bool v = false;
            if (!parseBool(text, &v)) return false;
            setBool(v);
            return true;
        }
        case TYPE_FLOAT: {
            float v = 0.0f;
            if (!parseFloat(text, &v)) return false;
            setFloat(v);
            return true;
        }
        case TYPE_DOUBLE: {
            double v = 0.0;
            if (!parseDouble(text, &v)) return false;
            setDouble(v);
            return true;
        }
        case TYPE_STRING:
            if (!*text) return false;
            setString(text);
            return true;
        case TYPE_KEYWORD:
            if (!*text) return false;
            setKeyword(text);
            return true;
        case TYPE_BITMASK: {
            unsigned long v = 0;
            if (!parseBitmask(text, &v)) return false;
            setBitmask(v);
            return true;
        }
        default:
            return false;
    }
}
