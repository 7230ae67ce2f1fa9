#pragma once

#include <cstddef>
#include <string>

// The host's string: owns its characters, and c_str() is never null.
class tbString {
public:
    tbString() = default;
    tbString(const char* text) : m_text(text ? text : "") {}  // NOLINT: implicit by design
    tbString(const std::string& text) : m_text(text) {}       // NOLINT

    tbString& operator=(const char* text) {
        m_text = text ? text : "";
        return *this;
    }

    // The characters, never null (empty when nothing is stored).
    const char* c_str() const { return m_text.c_str(); }
    std::size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    const std::string& str() const { return m_text; }

    bool operator==(const tbString& other) const { return m_text == other.m_text; }
    bool operator!=(const tbString& other) const { return m_text != other.m_text; }
    bool operator<(const tbString& other) const { return m_text < other.m_text; }

    // Compares two texts like strcmp; a null text sorts before every other
    // text and equals another null.
    static int compare(const char* a, const char* b);

private:
    std::string m_text;
};
