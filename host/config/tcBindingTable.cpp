/*
 * Turns static property tables into registrations with the configuration parser, and gives the
 * callbacks behind them one way to read their arguments. addClass registers a class and hands its
 * table to addProperties, which rebuilds an argument list for each row and passes it on with the
 * row's callback. When the parser later runs such a callback, an Args object reads the values by
 * name; a failed read goes to the parser's stubs reports and clears the flag behind ok(). Keyword
 * warnings and file names rely on the position the parser keeps for the running callback, so those
 * helpers belong inside one.
 */
#include "host/config/tcBindingTable.h"

#include "host/base/tbClassType.h"
#include "host/base/tbNotify.h"
#include "host/base/tbString.h"
#include "host/config/tcArgDefinitions.h"

namespace tcu {
namespace binding {

namespace {
const char* orEmpty(const char* text) { return text ? text : ""; }
}  // namespace

int addProperties(tcConfigParser* parser, const char* className, const Property* properties, std::size_t count) {
    int result = TB_SUCCESS;
    // One list, reset and refilled for every property: the parser copies
    // what it keeps.
    tcArgDefinitions definitions;
    for (std::size_t i = 0; i < count; ++i) {
        const Property& property = properties[i];
        definitions.reset();
        // A zero type ends the row early: a row with types {D, D, D} leaves the fourth slot at 0
        // and yields three arguments.
        for (int a = 0; a < Property::MAX_ARGUMENTS && property.argumentTypes[a] != 0; ++a) {
            if (definitions.add(property.argumentTypes[a],
                                property.argumentNames[a] ? property.argumentNames[a] : property.name) != TB_SUCCESS)
                continue;
            // The argument just added sits last in the list, so its words, range and optional flag
            // go there.
            const std::size_t index = definitions.getNum() - 1;
            const ArgumentValues& values = property.values[a];
            for (std::size_t k = 0; k < values.keywordCount; ++k)
                definitions.addKeyword(index, values.keywords[k].word);
            definitions.setRange(index, values.range);
            definitions.setOptional(index, values.optional);
        }
        const tcConfigParser::PropertyFunctor functor(property.callback);
        const int status =
            property.referencedClass
                ? parser->addReferenceProp(className, property.name, functor, definitions, property.referencedClass)
                : parser->addConfigurableProp(className, property.name, functor, definitions);
        if (status == TB_SUCCESS) {
            // The description has to follow the registration, because the parser drops an old
            // description when it stores a binding.
            parser->setPropDescription(className, property.name, property.description);
            continue;
        }
        tbNotify::print(tbNotify::LEVEL_WARNING, tcConfigParser::getStaticClassType(),
                        "the property '%s' of '%s' was refused; files cannot set it", orEmpty(property.name),
                        orEmpty(className));
        result = TB_FAILURE;
    }
    return result;
}

int addClass(tcConfigParser* parser, const char* className, tbClassType* classType, const Property* properties,
             std::size_t count, const char* description) {
    // The class comes first, since the parser refuses a property whose class is not registered.
    if (parser->addConfigurableClass(className, classType) != TB_SUCCESS) {
        tbNotify::print(tbNotify::LEVEL_WARNING, tcConfigParser::getStaticClassType(),
                        "the class '%s' (%s) was refused with its %d properties; files cannot name it",
                        orEmpty(className), classType ? orEmpty(classType->getName()) : "", int(count));
        return TB_FAILURE;
    }
    parser->setClassDescription(className, description);
    return addProperties(parser, className, properties, count);
}

int keywordValue(const Keyword* table, std::size_t count, const char* text, const tbClassType* classType,
                 const char* propertyName) {
    for (std::size_t i = 0; i < count; ++i)
        if (text && tbString::compare(text, table[i].word) == 0) return table[i].value;
    // The last row doubles as the default, so a table needs at least one row; with count 0 the
    // index would wrap around.
    const Keyword& fallback = table[count - 1];
    if (!text) return fallback.value;
    // Line 0: a property applied outside any file (tcConfigParser::applyProperty).
    const int line = tcConfigParser::getCurrentLine();
    if (line > 0)
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, classType, "%s:%d: unknown keyword '%s' for '%s'; using %s",
                        orEmpty(tcConfigParser::getCurrentFileName()), line, text, orEmpty(propertyName),
                        fallback.word);
    else
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, classType, "%s: unknown keyword '%s' for '%s'; using %s",
                        orEmpty(tcConfigParser::getCurrentFileName()), text, orEmpty(propertyName), fallback.word);
    return fallback.value;
}

const char* classTypeName(const tbBase* object) {
    const tbClassType* type = object ? object->getClassType() : nullptr;
    return type ? orEmpty(type->getName()) : "";
}

// A name given to the constructor wins over the object's own class type.
const char* Args::reportName() const { return m_classTypeName ? m_classTypeName : classTypeName(m_object); }

void Args::missing(const char* name) {
    tcConfigParser::stubsParseError(reportName(), name);
    // Nothing sets the flag back to true, so one bad argument keeps ok() false for the rest of the
    // call.
    m_ok = false;
}

void Args::refuse(const char* name) { missing(name); }

void Args::outOfRange(const char* name, const char* range) {
    tcConfigParser::stubsParseOutOfRange(reportName(), name, range);
    m_ok = false;
}

void Args::checkRange(const char* name, double value, const tcArgRange& range) {
    // Once an argument has failed, later range checks are skipped: the failed one holds an initial
    // value such as 0, and testing that would report it a second time.
    if (m_ok && !range.contains(value)) outOfRange(name, range.describe().c_str());
}

int Args::getInt(const char* name) {
    int value = 0;
    if (m_values->getInt(name, &value) != TB_SUCCESS) missing(name);
    return value;
}

bool Args::getBool(const char* name) {
    bool value = false;
    if (m_values->getBool(name, &value) != TB_SUCCESS) missing(name);
    return value;
}

float Args::getFloat(const char* name) {
    float value = 0.0f;
    if (m_values->getFloat(name, &value) != TB_SUCCESS) missing(name);
    return value;
}

double Args::getDouble(const char* name) {
    double value = 0.0;
    if (m_values->getDouble(name, &value) != TB_SUCCESS) missing(name);
    return value;
}

const char* Args::getString(const char* name) {
    const char* value = nullptr;
    // A read that succeeds with a null pointer counts as not read, so callers have one case to
    // test for.
    if (m_values->getString(name, &value) != TB_SUCCESS || !value) {
        missing(name);
        return nullptr;
    }
    return value;
}

unsigned long Args::getBitmask(const char* name) {
    unsigned long value = 0;
    if (m_values->getBitmask(name, &value) != TB_SUCCESS) missing(name);
    return value;
}

unsigned int Args::getMask32(const char* name) {
    unsigned long value = 0;
    if (m_values->getBitmask(name, &value) != TB_SUCCESS) {
        missing(name);
        return 0;
    }
    // unsigned long may be 64 bits wide. 0x100000000 would become 0 if cut down, so it is
    // reported; 0xFFFFFFFF still passes.
    if (value > 0xFFFFFFFFul) {
        outOfRange(name, "at most 32 bits");
        return 0;
    }
    return static_cast<unsigned int>(value);
}

tbBase* Args::getBase(const char* name) {
    tbBase* value = nullptr;
    if (m_values->getBase(name, &value) != TB_SUCCESS || !value) {
        missing(name);
        return nullptr;
    }
    return value;
}

bool Args::getFileName(const char* name, std::string* path) {
    // getString has already reported a missing name, so false is returned without another report.
    const char* file = getString(name);
    if (!file) return false;
    *path = tcConfigParser::resolveFileName(file);
    return true;
}

}  // namespace binding
}  // namespace tcu
