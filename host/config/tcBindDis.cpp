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
#include "host/config/tcArgRange.h"
#include "host/config/tcArgValues.h"
#include "host/config/tcConfigParser.h"
#include "host/config/tcVariant.h"
#include "host/scene/tgNode.h"

namespace {

using Status = tcConfigParser::ParseStatus;
constexpr Status OK = tcConfigParser::PARSE_STATUS_OK;
constexpr Status FAILED = tcConfigParser::PARSE_STATUS_ERROR;
const char* const kClassType = "taDisExercise";

// Ranges the callbacks check and the reference shows.
constexpr tcArgRange kByte = tcArgRange::between(0, 255);
constexpr tcArgRange kCountry = tcArgRange::between(0, 65535);
constexpr tcArgRange kLatitude = tcArgRange::between(-90, 90);
constexpr tcArgRange kLongitude = tcArgRange::between(-180, 180);
// Beyond this the east-north-up frame is no longer near the earth.
constexpr tcArgRange kHeight = tcArgRange::between(-1e7, 1e7, "m");
constexpr tcArgRange kTimeout = tcArgRange::above(0, "seconds");

// Reports value out of range unless range holds it.
bool checkRange(const char* name, double value, const tcArgRange& range) {
    if (range.contains(value)) return true;
    tcConfigParser::stubsParseOutOfRange(kClassType, name, range.describe().c_str());
    return false;
}

// Reads one argument; false (reported) when it is missing or unreadable.
bool readDouble(tcArgValues* v, const char* name, double* value) {
    if (v->getDouble(name, value) == TB_SUCCESS && std::isfinite(*value)) return true;
    tcConfigParser::stubsParseError(kClassType, name);
    return false;
}

// A type field: 0 when left out, else a whole number in range. Fields are
// read as text, so that one left out (0, any) is told apart from one that
// is not a number (a fault).
bool readTypeField(tcArgValues* v, const char* name, const tcArgRange& range, int* value) {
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
    if (!checkRange(name, double(number), range)) return false;
    *value = int(number);
    return true;
}

Status setOrigin(tbBase* o, tcArgValues* v) {
    auto* exercise = dynamic_cast<taDisExercise*>(o);
    if (!exercise) return FAILED;
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    bool ok = readDouble(v, "latitude", &latitude);
    ok = readDouble(v, "longitude", &longitude) && ok;
    ok = readDouble(v, "height", &height) && ok;
    ok = ok && checkRange("latitude", latitude, kLatitude);
    ok = ok && checkRange("longitude", longitude, kLongitude);
    ok = ok && checkRange("height", height, kHeight);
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
    bool ok = readTypeField(v, "kind", kByte, &pattern.kind);
    ok = readTypeField(v, "domain", kByte, &pattern.domain) && ok;
    ok = readTypeField(v, "country", kCountry, &pattern.country) && ok;
    ok = readTypeField(v, "category", kByte, &pattern.category) && ok;
    const char* name = nullptr;
    if (v->getString("model", &name) != TB_SUCCESS || !name || !*name) {
        tcConfigParser::stubsParseError(kClassType, "model");
        return OK;
    }
    if (!ok) return OK;
    tgNode* model = dynamic_cast<tgNode*>(tcConfigParser::getTheConfigParser()->find(name));
    if (!model) {
        const char* file = tcConfigParser::getCurrentFileName();
        tbNotify::print(tbNotify::LEVEL_WARNING, taDisExercise::getStaticClassType(),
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
    if (!checkRange("setTimeout", seconds, kTimeout)) return OK;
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
    parser->setClassDescription(name,
                                "places a copy of a scene model for every entity of a DIS exercise (lobeview --dis)");
    int result = TB_SUCCESS;
    tcArgDefinitions args;
    auto add = [&](const char* property, Status (*callback)(tbBase*, tcArgValues*), const char* description) {
        if (parser->addConfigurableProp(name, property, tcConfigParser::PropertyFunctor(callback), args) != TB_SUCCESS)
            result = TB_FAILURE;
        else
            parser->setPropDescription(name, property, description);
        args.reset();
    };
    // Appends an argument with its range, optional or not.
    auto argument = [&](int type, const char* argumentName, const tcArgRange& range, bool optional) {
        args.add(type, argumentName);
        args.setRange(args.getNum() - 1, range);
        args.setOptional(args.getNum() - 1, optional);
    };
    argument(D, "latitude", kLatitude, false);
    argument(D, "longitude", kLongitude, false);
    argument(D, "height", kHeight, false);
    add("setOrigin", &setOrigin,
        "the geodetic point of the scene's origin: latitude and longitude in degrees, height above the ellipsoid; the "
        "scene's axes point east, north and up");
    // Type fields are whole numbers read from their text; left out: any.
    argument(S, "kind", kByte, true);
    argument(S, "domain", kByte, true);
    argument(S, "country", kCountry, true);
    argument(S, "category", kByte, true);
    args.add(S, "model");
    add("addEntityModel", &addEntityModel,
        "the scene model whose copies stand for the entities of this type (a field 0 or left out matches any; the "
        "first match wins); the model leaves the scene");
    argument(D, "setTimeout", kTimeout, false);
    add("setTimeout", &setTimeout, "seconds of silence after which an entity leaves (default 12)");
    args.add(S, "setLightClass");
    add("setLightClass", &setLightClass,
        "the class type of a model's lights, which the appearance bits switch (default taLightLobe)");
    args.add(tcVariant::TYPE_REFERENCE, "setScene");
    if (parser->addReferenceProp(name, "setScene", tcConfigParser::PropertyFunctor(&setScene), args, "tgNode") !=
        TB_SUCCESS)
        result = TB_FAILURE;
    else
        parser->setPropDescription(name, "setScene", "the node the entities' copies go under");
    return result;
}

}  // namespace binding
}  // namespace tcu
