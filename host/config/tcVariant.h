#pragma once

#include <string>

class tbBase;

// One typed value read from a configuration file. The type numbers are the
// ones property definitions use (tcArgDefinitions::add). A reference holds a
// plain pointer: the object is kept alive by whoever resolved it (the parser
// holds every object it made).
class tcVariant {
public:
    enum Type {
        TYPE_NONE = 0,
        TYPE_INT = 1,
        TYPE_BOOL = 2,
        TYPE_FLOAT = 3,
        TYPE_DOUBLE = 4,
        TYPE_STRING = 6,
        TYPE_KEYWORD = 8,
        TYPE_BITMASK = 9,
        TYPE_REFERENCE = 10
    };

    tcVariant() = default;

    Type getType() const { return m_type; }
    // Empties the value (type TYPE_NONE).
    void clear();

    void setInt(int value);
    void setBool(bool value);
    void setFloat(float value);
    void setDouble(double value);
    // Copies the text; null is stored as "".
    void setString(const char* text);
    void setKeyword(const char* text);
    void setBitmask(unsigned long value);
    void setReference(tbBase* object);

    // Each getter returns its type's value, or the type's zero when the
    // variant holds another type. getString serves strings and keywords.
    int getInt() const { return m_type == TYPE_INT ? m_int : 0; }
    bool getBool() const { return m_type == TYPE_BOOL && m_bool; }
    float getFloat() const { return m_type == TYPE_FLOAT ? m_float : 0.0f; }
    double getDouble() const { return m_type == TYPE_DOUBLE ? m_double : 0.0; }
    const char* getString() const;
    unsigned long getBitmask() const { return m_type == TYPE_BITMASK ? m_bitmask : 0ul; }
    tbBase* getReference() const { return m_type == TYPE_REFERENCE ? m_reference : nullptr; }

    // True for the type numbers above other than TYPE_NONE.
    static bool isValidType(int type);
    // A short name of the type for messages ("float", "bit mask"); never null.
    static const char* getTypeName(int type);

    // Text readers shared by the parser. Each takes the whole text (no
    // surrounding white space), returns true and sets *value only when the
    // text is a complete value of the type, else leaves *value untouched.
    //   int: decimal, optional sign, within int.
    //   bool: true/false, 1/0, on/off, any letter case.
    //   float, double: decimal or exponent form, optional sign; NaN,
    //     infinities and values that do not fit the type are rejected.
    //   bit mask: decimal or 0x/0X hexadecimal digits, within unsigned long.
    static bool parseInt(const char* text, int* value);
    static bool parseBool(const char* text, bool* value);
    static bool parseFloat(const char* text, float* value);
    static bool parseDouble(const char* text, double* value);
    static bool parseBitmask(const char* text, unsigned long* value);

    // Reads text as a value of the type into this variant (strings and
    // keywords must not be empty). References are not text values: they
    // return false here and are resolved by the parser.
    bool setFromText(Type type, const char* text);

private:
    Type m_type = TYPE_NONE;
    union {
        int m_int;
        bool m_bool;
        float m_float;
        double m_double;
        unsigned long m_bitmask;
        tbBase* m_reference = nullptr;
    };
    std::string m_string;
};
