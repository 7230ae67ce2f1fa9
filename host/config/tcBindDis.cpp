// Configuration binding of the DIS exercise (taDisExercise), through the
// parser's public registration calls:
//
//   <DisExercise name="exercise">
//     <setOrigin latitude="0" longitude="0" height="0"/>
//     <setScene>world</setScene>
//     <addEntityModel kind="1" domain="1" country="0" category="0" model="car"/>
//     <setTimeout>12</setTimeout>
//     <setLightClass>taLightLobe</setLightClass>
//   </DisExercise>
//
// An argument that cannot be read, or lies outside its range, is reported
// with the file and line and the call is skipped; a type field left out of
// addEntityModel is 0 (any).

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/app/taDisExercise.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/config/tcArgDefinitions.h"
#include "host/config/tcArgValues.h"
#include "host/config/tcConfigParser.h"
#include "host/config/tcVariant.h"
#include "host/scene/tgNode.h"

namespace {

using Status = tcConfigParser::ParseStatus;
constexpr Status OK = tcConfigParser::PARSE_STATUS_OK;
constexpr Status FAILED = tcConfigParser::PARSE_STATUS_ERROR;
const char* const kClassType = "taDisExercise";

// Reads one argument; false (reported) when it is missing or unreadable.
bool readDouble(tcArgValues* v, const char* name, double* value) {
    if (v->getDouble(name, value) == TB_SUCCESS && std::isfinite(*value)) return true;
    tcConfigParser::stubsParseError(kClassType, name);
    return false;
}

// A type field: 0 when left out, else a whole number from 0 to maximum.
// Fields are read as text, so that one left out (0, any) is told apart
// from one that is not a number (a fault).
bool readTypeField(tcArgValues* v, const char* name, int maximum, int* value) {
    *value = 0;
    const char* text = nullptr;
    if (v->getString(name, &text) != TB_SUCCESS || !text) return true;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (!*text || end == text || *end || errno == ERANGE) {
        tcConfigParser::stubsParseError(kClassType, name);
        return false;
    }
    *value = number < 0 || number > maximum ? -1 : int(number);
    if (*value < 0) {
        tcConfigParser::stubsParseOutOfRange(kClassType, name, maximum == 255 ? "0 to 255" : "0 to 65535");
        return false;
    }
    return true;
}

Status setOrigin(tbBase* o, tcArgValues* v) {
    auto* exercise = dynamic_cast<taDisExercise*>(o);
    if (!exercise) return FAILED;
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    bool ok = readDouble(v, "latitude", &latitude);
    ok = readDouble(v, "longitude", &longitude) && ok;
    ok = readDouble(v, "height", &height) && ok;
    if (ok && std::fabs(latitude) > 90.0) {
        tcConfigParser::stubsParseOutOfRange(kClassType, "latitude", "-90 to 90");
        ok = false;
    }
    if (ok && std::fabs(longitude) > 180.0) {
        tcConfigParser::stubsParseOutOfRange(kClassType, "longitude", "-180 to 180");
        ok = false;
    }
    // Beyond this the east-north-up frame is no longer near the earth.
    if (ok && std::fabs(height) > 1e7) {
        tcConfigParser::stubsParseOutOfRange(kClassType, "height", "-1e7 to 1e7 m");
        ok = false;
    }
    if (ok) exercise->setOrigin(latitude, longitude, height);
    return OK;
}

Status setScene(tbBase* o, tcArgValues* v) {
    auto* exercise = dynamic_cast<taDisExercise*>(o);
    if (!exercise) return FAILED;
    tbBase* scene = nullptr;
    if (v->getBase("setScene", &scene) != TB_SUCCESS || !dynamic_cast<tgNode*>(scene)) {
        tcConfigParser::stubsParseError(kClassType, "setScene");
        return OK;
    }
    exercise->setScene(static_cast<tgNode*>(scene));
    return OK;
}

// The model is named as text and looked up among the configuration's
// instances, which all exist before any property is applied.
Status addEntityModel(tbBase* o, tcArgValues* v) {
    auto* exercise = dynamic_cast<taDisExercise*>(o);
    if (!exercise) return FAILED;
    taDisExercise::EntityTypePattern pattern;
    bool ok = readTypeField(v, "kind", 255, &pattern.kind);
    ok = readTypeField(v, "domain", 255, &pattern.domain) && ok;
    ok = readTypeField(v, "country", 65535, &pattern.country) && ok;
    ok = readTypeField(v, "category", 255, &pattern.category) && ok;
    const char* name = nullptr;
    if (v->getString("model", &name) != TB_SUCCESS || !name || !*name) {
        tcConfigParser::stubsParseError(kClassType, "model");
        return OK;
    }
    if (!ok) return OK;
    tgNode* model = dynamic_cast<tgNode*>(tcConfigParser::getTheConfigParser()->find(name));
    if (!model) {
        const char* file = tcConfigParser::getCurrentFileName();
        tbNotify::print(5, taDisExercise::getStaticClassType(),
                        "%s:%d: %s: model '%s' is not a node of the configuration", file ? file : "",
                        tcConfigParser::getCurrentLine(), kClassType, name);
        return FAILED;
    }
    return exercise->addEntityModel(pattern, model) == TB_SUCCESS ? OK : FAILED;
}

Status setTimeout(tbBase* o, tcArgValues* v) {
    auto* exercise = dynamic_cast<taDisExercise*>(o);
    if (!exercise) return FAILED;
    double seconds = 0.0;
    if (!readDouble(v, "setTimeout", &seconds)) return OK;
    if (!(seconds > 0.0)) {
        tcConfigParser::stubsParseOutOfRange(kClassType, "setTimeout", "above 0 seconds");
        return OK;
    }
    exercise->setTimeout(seconds);
    return OK;
}

Status setLightClass(tbBase* o, tcArgValues* v) {
    auto* exercise = dynamic_cast<taDisExercise*>(o);
    if (!exercise) return FAILED;
    const char* name = nullptr;
    if (v->getString("setLightClass", &name) != TB_SUCCESS) {
        tcConfigParser::stubsParseError(kClassType, "setLightClass");
        return OK;
    }
    exercise->setLightClass(name);
    return OK;
}

}  // namespace

namespace tcu {
namespace binding {

// Registers "DisExercise" with the parser; 1, or -32767 when a registration was refused.
int registerDisBindings(tcConfigParser* parser) {
    const char* const name = "DisExercise";
    constexpr int D = tcVariant::TYPE_DOUBLE;
    constexpr int S = tcVariant::TYPE_STRING;
    if (parser->addConfigurableClass(name, taDisExercise::getStaticClassType()) != TB_SUCCESS) return TB_FAILURE;
    int result = TB_SUCCESS;
    tcArgDefinitions args;
    auto add = [&](const char* property, Status (*callback)(tbBase*, tcArgValues*)) {
        if (parser->addConfigurableProp(name, property, tcConfigParser::PropertyFunctor(callback), args) != TB_SUCCESS)
            result = TB_FAILURE;
        args.reset();
    };
    args.add(D, "latitude");
    args.add(D, "longitude");
    args.add(D, "height");
    add("setOrigin", &setOrigin);
    args.add(S, "kind");
    args.add(S, "domain");
    args.add(S, "country");
    args.add(S, "category");
    args.add(S, "model");
    add("addEntityModel", &addEntityModel);
    args.add(D, "setTimeout");
    add("setTimeout", &setTimeout);
    args.add(S, "setLightClass");
    add("setLightClass", &setLightClass);
    args.add(tcVariant::TYPE_REFERENCE, "setScene");
    if (parser->addReferenceProp(name, "setScene", tcConfigParser::PropertyFunctor(&setScene), args, "tgNode") !=
        TB_SUCCESS)
        result = TB_FAILURE;
    return result;
}

}  // namespace binding
}  // namespace tcu
