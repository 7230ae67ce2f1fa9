#include "host/config/tcHostBindings.h"

#include "host/base/tbClassType.h"
#include "host/base/tbStatus.h"
#include "host/config/Implementation/tcBinding.h"

int tcHostBindings::registerAll() { return registerWith(tcConfigParser::getTheConfigParser()); }

int tcHostBindings::registerWith(tcConfigParser* parser) {
    if (!parser) return TB_FAILURE;
    const int scene = tcu::binding::registerSceneBindings(parser);
    const int app = tcu::binding::registerAppBindings(parser);
    return scene == TB_SUCCESS && app == TB_SUCCESS ? TB_SUCCESS : TB_FAILURE;
}

namespace tcu {
namespace binding {

const char* classTypeName(const tbBase* object) {
    const tbClassType* type = object ? object->getClassType() : nullptr;
    return type ? type->getName() : "";
}

void Args::missing(const char* name) {
    tcConfigParser::stubsParseError(classTypeName(m_object), name);
    m_ok = false;
}

void Args::refuse(const char* name) { missing(name); }

void Args::outOfRange(const char* name, const char* range) {
    tcConfigParser::stubsParseOutOfRange(classTypeName(m_object), name, range);
    m_ok = false;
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

}  // namespace binding
}  // namespace tcu
