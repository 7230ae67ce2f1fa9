#pragma once

// Shared pieces of the host's configuration bindings: a property table that
// registers a class in one go, and an argument reader that reports what it
// could not read.

#include <cstddef>

#include "host/base/tbBase.h"
#include "host/config/tcArgDefinitions.h"
#include "host/config/tcArgValues.h"
#include "host/config/tcConfigParser.h"
#include "host/config/tcVariant.h"

namespace tcu {
namespace binding {

using Status = tcConfigParser::ParseStatus;
constexpr Status OK = tcConfigParser::PARSE_STATUS_OK;
constexpr Status FAILED = tcConfigParser::PARSE_STATUS_ERROR;

constexpr int I = tcVariant::TYPE_INT;
constexpr int B = tcVariant::TYPE_BOOL;
constexpr int F = tcVariant::TYPE_FLOAT;
constexpr int D = tcVariant::TYPE_DOUBLE;
constexpr int S = tcVariant::TYPE_STRING;
constexpr int M = tcVariant::TYPE_BITMASK;
constexpr int R = tcVariant::TYPE_REFERENCE;

// The clone-graph mask children are added with: every graph but graph 2, as
// the host's own code and the module add them.
constexpr unsigned int kChildMask = 0xFFFFFFFBu;

// One property: name, referenced class (null for a plain property), up to
// four argument types (0 ends the list) and names (null: the property's
// name), and the callback.
struct Property {
    const char* name;
    const char* referencedClass;
    int argumentTypes[4];
    const char* argumentNames[4];
    Status (*callback)(tbBase*, tcArgValues*);
};

// Adds the table's properties to the registered className, in order.
// Returns 1, or -32767 when any registration was refused.
template <std::size_t N>
int addProperties(tcConfigParser* parser, const char* className, const Property (&properties)[N]) {
    int result = 1;
    tcArgDefinitions definitions;
    for (const Property& property : properties) {
        definitions.reset();
        for (int a = 0; a < 4 && property.argumentTypes[a] != 0; ++a)
            definitions.add(property.argumentTypes[a],
                            property.argumentNames[a] ? property.argumentNames[a] : property.name);
        tcConfigParser::PropertyFunctor functor(property.callback);
        const int status =
            property.referencedClass
                ? parser->addReferenceProp(className, property.name, functor, definitions, property.referencedClass)
                : parser->addConfigurableProp(className, property.name, functor, definitions);
        if (status != 1) result = -32767;
    }
    return result;
}

// Registers className for classType, then the table's properties.
template <std::size_t N>
int addClass(tcConfigParser* parser, const char* className, tbClassType* classType, const Property (&properties)[N]) {
    if (parser->addConfigurableClass(className, classType) != 1) return -32767;
    return addProperties(parser, className, properties);
}

// Reads the arguments of one call. Every argument that was not read (absent,
// unreadable, a reference to nothing or to the wrong class) or that the
// caller refuses is reported once through stubsParseError with the object's
// class type name; ok() then says the call must be skipped.
class Args {
public:
    Args(tbBase* object, tcArgValues* values) : m_object(object), m_values(values) {}

    int getInt(const char* name);
    bool getBool(const char* name);
    float getFloat(const char* name);
    double getDouble(const char* name);
    // Null when not read.
    const char* getString(const char* name);
    unsigned long getBitmask(const char* name);
    // A bit mask of at most 32 bits (wider values are refused).
    unsigned int getMask32(const char* name);
    // Null when not read.
    tbBase* getBase(const char* name);
    // Reports a value that was read but cannot be used (an object the call
    // cannot take).
    void refuse(const char* name);
    // Reports a value that was read but lies outside range, a text such as
    // "1 to 4096" that the report shows.
    void outOfRange(const char* name, const char* range);
    bool ok() const { return m_ok; }

private:
    void missing(const char* name);

    tbBase* m_object;
    tcArgValues* m_values;
    bool m_ok = true;
};

// The configuration parser's name for a class type's object in messages.
const char* classTypeName(const tbBase* object);

// The object as the C++ class a binding works on. The parser only hands a
// property objects of its class or of classes derived from it; the checked
// cast keeps a class type that claims a parent its object does not have from
// reaching a setter.
template <class T>
T* as(tbBase* object) {
    return dynamic_cast<T*>(object);
}

// Properties every positionable binding shares (tcBindScene.cpp).
Status setStrategy(tbBase* object, tcArgValues* values);
Status setStrategyEnable(tbBase* object, tcArgValues* values);

}  // namespace binding
}  // namespace tcu

namespace tcu {
namespace binding {
// The tables of each layer (tcBindScene.cpp, tcBindApp.cpp).
int registerSceneBindings(tcConfigParser* parser);
int registerAppBindings(tcConfigParser* parser);
}  // namespace binding
}  // namespace tcu
