#pragma once

// Shared pieces of the module's configuration bindings: reading one argument
// with its fallback and report, and turning keywords into values.

#include "host/base/tbClassType.h"
#include "host/base/tbNotify.h"
#include "host/base/tbString.h"
#include "host/config/tcArgDefinitions.h"
#include "host/config/tcArgValues.h"
#include "host/config/tcConfigParser.h"
#include "host/config/tcVariant.h"

namespace talightlobe {
namespace detail {

// Each reader starts from the initial value, reads the argument by name and,
// when that fails, reports it for the class-type name and keeps the initial
// value: the setter is called in any case.
inline bool readBool(tcArgValues* values, const char* classTypeName, const char* name) {
    bool value = false;
    if (values->getBool(name, &value) != 1) tcConfigParser::stubsParseError(classTypeName, name);
    return value;
}
inline float readFloat(tcArgValues* values, const char* classTypeName, const char* name) {
    float value = 0.0f;
    if (values->getFloat(name, &value) != 1) tcConfigParser::stubsParseError(classTypeName, name);
    return value;
}
inline double readDouble(tcArgValues* values, const char* classTypeName, const char* name) {
    double value = 0.0;
    if (values->getDouble(name, &value) != 1) tcConfigParser::stubsParseError(classTypeName, name);
    return value;
}
inline const char* readString(tcArgValues* values, const char* classTypeName, const char* name) {
    const char* value = nullptr;
    if (values->getString(name, &value) != 1) tcConfigParser::stubsParseError(classTypeName, name);
    return value;
}
// A node mask: 32 bits. A wider value is reported as out of range and counts
// as not read, so the setter gets the initial 0 instead of a cut-down mask.
inline unsigned int readMask32(tcArgValues* values, const char* classTypeName, const char* name) {
    unsigned long value = 0;
    if (values->getBitmask(name, &value) != 1) {
        tcConfigParser::stubsParseError(classTypeName, name);
        return 0u;
    }
    if (value > 0xFFFFFFFFul) {
        tcConfigParser::stubsParseOutOfRange(classTypeName, name, "at most 32 bits");
        return 0u;
    }
    return static_cast<unsigned int>(value);
}
inline tbBase* readBase(tcArgValues* values, const char* classTypeName, const char* name) {
    tbBase* value = nullptr;
    if (values->getBase(name, &value) != 1) tcConfigParser::stubsParseError(classTypeName, name);
    return value;
}

struct Keyword {
    const char* word;
    int value;
};

// The value of the first keyword equal to text; the table's last value for
// any other text, or none. Other text is not a fault, but it is named in a
// level-4 warning with the file and line of the property (no text was
// already reported as unread).
template <std::size_t N>
int keywordValue(const Keyword (&table)[N], const char* text, const tbClassType* classType, const char* propertyName) {
    for (std::size_t i = 0; i < N; ++i)
        if (text && tbString::compare(text, table[i].word) == 0) return table[i].value;
    if (text) {
        const char* file = tcConfigParser::getCurrentFileName();
        tbNotify::print(4, classType, "%s:%d: unknown keyword '%s' for '%s'; using %s", file ? file : "",
                        tcConfigParser::getCurrentLine(), text, propertyName ? propertyName : "", table[N - 1].word);
    }
    return table[N - 1].value;
}

// One property of a binding: its name, kind and arguments, and its callback.
struct Property {
    const char* name;
    const char* referencedClass;  // null for a configurable property
    int argumentTypes[3];
    const char* argumentNames[3];  // null-terminated when shorter; null: the property's name
    tcConfigParser::ParseStatus (*callback)(tbBase*, tcArgValues*);
};

// Registers a configurable class and its properties in table order.
template <std::size_t N>
int registerBinding(const char* className, tbClassType* classType, const Property (&properties)[N]) {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    parser->addConfigurableClass(className, classType);
    tcArgDefinitions definitions;
    for (const Property& property : properties) {
        definitions.reset();
        for (int a = 0; a < 3 && property.argumentTypes[a] != 0; ++a)
            definitions.add(property.argumentTypes[a],
                            property.argumentNames[a] ? property.argumentNames[a] : property.name);
        tcConfigParser::PropertyFunctor functor(property.callback);
        if (property.referencedClass)
            parser->addReferenceProp(className, property.name, functor, definitions, property.referencedClass);
        else
            parser->addConfigurableProp(className, property.name, functor, definitions);
    }
    return 1;
}

}  // namespace detail
}  // namespace talightlobe
