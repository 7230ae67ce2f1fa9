#pragma once

// What every configuration binding is made of, the host's and a module's:
// a table of properties registered in one go, an argument reader that
// reports what it could not read and keeps the initial value, keyword tables,
// file names taken from the configuration's folder, and the status a
// callback returns for a setter that refused the call.
//
//   using namespace tcu::binding;
//   constexpr tcArgRange kSpread = tcArgRange::inside(0, 180, "degrees");
//   const Property kProperties[] = {
//       {"setBrightness", nullptr, {F}, {nullptr}, &setBrightness, "light next to the lobe"},
//       {"setTranslate", nullptr, {D, D, D}, {"x", "y", "z"}, &setTranslate, "position, metres"},
//       {"setSpread", nullptr, {F}, {nullptr}, &setSpread, "cone angle", {kSpread}},
//       {"setFalloff", nullptr, {K}, {nullptr}, &setFalloff, "law of the beam", {kFalloffs}},
//   };
//   addClass(parser, "LightLobe", classType, kProperties, "one beam");
//
// The table is also what the class reference and the schema show (lobeview
// --list-classes, --schema): each property's description, and what each
// argument takes: the keyword table its callback looks words up in, the
// range its callback checks (Args::checkRange with the same range), whether
// it may be left out.
//
// Callbacks run on the reading thread, with the parser's lock held.

#include <cstddef>
#include <string>

#include "host/base/tbBase.h"
#include "host/base/tbStatus.h"
#include "host/config/tcArgRange.h"
#include "host/config/tcArgValues.h"
#include "host/config/tcConfigParser.h"
#include "host/config/tcVariant.h"

class tbClassType;

namespace tcu {
namespace binding {

using Status = tcConfigParser::ParseStatus;
constexpr Status OK = tcConfigParser::PARSE_STATUS_OK;
constexpr Status FAILED = tcConfigParser::PARSE_STATUS_ERROR;

// Argument types, as the tables write them.
constexpr int I = tcVariant::TYPE_INT;
constexpr int B = tcVariant::TYPE_BOOL;
constexpr int F = tcVariant::TYPE_FLOAT;
constexpr int D = tcVariant::TYPE_DOUBLE;
constexpr int S = tcVariant::TYPE_STRING;
constexpr int K = tcVariant::TYPE_KEYWORD;
constexpr int M = tcVariant::TYPE_BITMASK;
constexpr int R = tcVariant::TYPE_REFERENCE;

// A word of a keyword argument and the value it stands for.
struct Keyword {
    const char* word;
    int value;
};

// What an argument takes beyond its type, for the reference and the schema:
// the range of a number, the keyword table of a keyword, whether it may be
// left out. Made from a range or a keyword table, or optionalArgument().
struct ArgumentValues {
    constexpr ArgumentValues() = default;
    constexpr ArgumentValues(const tcArgRange& numbers) : range(numbers) {}
    template <std::size_t N>
    constexpr ArgumentValues(const Keyword (&table)[N]) : keywords(table), keywordCount(N) {}

    tcArgRange range;
    const Keyword* keywords = nullptr;
    std::size_t keywordCount = 0;
    bool optional = false;
};
// An argument the callback has a value for when it is left out.
constexpr ArgumentValues optionalArgument(const tcArgRange& range = tcArgRange()) {
    ArgumentValues values(range);
    values.optional = true;
    return values;
}

// One property: name, referenced class (null for a plain property), up to
// four argument types (0 ends the list) and names (null: the property's
// name), the callback, and for the reference a line saying what it does and
// what each argument takes (both may be left out).
struct Property {
    static constexpr int MAX_ARGUMENTS = 4;
    const char* name;
    const char* referencedClass;
    int argumentTypes[MAX_ARGUMENTS];
    const char* argumentNames[MAX_ARGUMENTS];
    Status (*callback)(tbBase*, tcArgValues*);
    const char* description = nullptr;
    ArgumentValues values[MAX_ARGUMENTS] = {};
};

// Adds count properties to the registered className, in table order. Each
// property the parser refuses is named with its class in a warning
// (tbNotify::LEVEL_WARNING) and the others are still added. Returns
// TB_SUCCESS, or TB_FAILURE when any was refused.
int addProperties(tcConfigParser* parser, const char* className, const Property* properties, std::size_t count);
template <std::size_t N>
int addProperties(tcConfigParser* parser, const char* className, const Property (&properties)[N]) {
    return addProperties(parser, className, properties, N);
}
// Registers className for classType, with a line saying what it is for
// (may be null), then its properties; a refused class is reported like a
// refused property and gets none. Returns TB_SUCCESS or TB_FAILURE.
int addClass(tcConfigParser* parser, const char* className, tbClassType* classType, const Property* properties,
             std::size_t count, const char* description = nullptr);
template <std::size_t N>
int addClass(tcConfigParser* parser, const char* className, tbClassType* classType, const Property (&properties)[N],
             const char* description = nullptr) {
    return addClass(parser, className, classType, properties, N, description);
}

// The value of the first keyword equal to text (tbString::compare, in table
// order); the table's last value for any other text or none. Other text is
// no fault, but it is named in a host warning (tbNotify::LEVEL_HOST_WARNING)
// from classType with the file and line of the property being applied; no
// text was already reported as unread.
int keywordValue(const Keyword* table, std::size_t count, const char* text, const tbClassType* classType,
                 const char* propertyName);
template <std::size_t N>
int keywordValue(const Keyword (&table)[N], const char* text, const tbClassType* classType, const char* propertyName) {
    return keywordValue(table, N, text, classType, propertyName);
}

// The status of a callback whose setter returned result: a setter that
// refused the call fails the property, which the parser reports and counts.
inline Status statusOf(int result) { return result == TB_SUCCESS ? OK : FAILED; }

// The name the configuration parser's messages give an object's class type
// ("" when it has none).
const char* classTypeName(const tbBase* object);

// Reads the arguments of one call. Every accessor returns the argument's
// value, or its initial value (0, false, null) when it was not read: absent,
// unreadable, a reference to nothing or to the wrong class. Each argument
// not read, or refused by the caller, is reported once through
// stubsParseError with the class-type name; ok() then says so, for bindings
// that skip the call, while others call the setter with the initial values.
class Args {
public:
    // classTypeName names the class in reports; null: the object's class type.
    Args(tbBase* object, tcArgValues* values, const char* classTypeName = nullptr)
        : m_object(object), m_values(values), m_classTypeName(classTypeName) {}

    int getInt(const char* name);
    bool getBool(const char* name);
    float getFloat(const char* name);
    double getDouble(const char* name);
    // Strings and keywords; null when not read.
    const char* getString(const char* name);
    unsigned long getBitmask(const char* name);
    // A bit mask of at most 32 bits: a wider value is reported as out of
    // range and gives 0, never the value cut down to its low bits.
    unsigned int getMask32(const char* name);
    // Null when not read.
    tbBase* getBase(const char* name);
    // A keyword argument's value (keywordValue, warning from the object's
    // class type); the table's last value when not read.
    template <std::size_t N>
    int getKeyword(const char* name, const Keyword (&table)[N]) {
        return keywordValue(table, N, getString(name), m_object ? m_object->getClassType() : nullptr, name);
    }
    // A file name as the configuration means it: a relative name is taken
    // from the folder of the file that names it (tcConfigParser::resolveFileName).
    // False, and path untouched, when not read.
    bool getFileName(const char* name, std::string* path);
    // Reports a value that was read but cannot be used (an object the call
    // cannot take).
    void refuse(const char* name);
    // Reports a value that was read but lies outside range, a text such as
    // "1 to 4096" that the report shows.
    void outOfRange(const char* name, const char* range);
    // Reports value as out of range (with the range's own words) when every
    // argument so far was taken and value lies outside it; ok() then says so.
    void checkRange(const char* name, double value, const tcArgRange& range);
    // Whether every argument asked for so far was read and taken.
    bool ok() const { return m_ok; }

private:
    void missing(const char* name);
    const char* reportName() const;

    tbBase* m_object;
    tcArgValues* m_values;
    const char* m_classTypeName;
    bool m_ok = true;
};

// The object as the C++ class a binding works on. The parser only hands a
// property objects of its class or of classes derived from it; the checked
// cast keeps a class type that claims a parent its object does not have from
// reaching a setter.
template <class T>
T* as(tbBase* object) {
    return dynamic_cast<T*>(object);
}

}  // namespace binding
}  // namespace tcu
