// The "LightLobe" configuration binding.

#include <string>

#include "config/Implementation/taConfigBinding.h"
#include "host/base/tbStatus.h"
#include "lobe/taLightLobe.h"

using namespace talightlobe::detail;
using Status = tcConfigParser::ParseStatus;

namespace {

const char* const kClass = "taLightLobe";
constexpr int B = tcVariant::TYPE_BOOL;
constexpr int F = tcVariant::TYPE_FLOAT;
constexpr int D = tcVariant::TYPE_DOUBLE;
constexpr int S = tcVariant::TYPE_STRING;
constexpr int K = tcVariant::TYPE_KEYWORD;
constexpr int M = tcVariant::TYPE_BITMASK;
constexpr int R = tcVariant::TYPE_REFERENCE;
// Every child mask bit except the one of value 4.
constexpr unsigned int kChildMask = 0xFFFFFFFBu;

const Keyword kFalloffs[] = {{"FALLOFF_CUBIC", taLightLobe::FALLOFF_CUBIC},
                             {"FALLOFF_LINEAR", taLightLobe::FALLOFF_LINEAR},
                             {"FALLOFF_SQUARED", taLightLobe::FALLOFF_SQUARED}};
const Keyword kTextureSizes[] = {{"128", 128}, {"256", 256}, {"64", 64}};

taLightLobe* lobe(tbBase* object) { return static_cast<taLightLobe*>(object); }

// A child the node refuses (one it has already, or one that would make a
// cycle) fails the property, which the parser reports and counts; a child
// that was not read has been reported already and passes on as null.
Status addChild(tbBase* o, tcArgValues* v) {
    auto* child = static_cast<tgNode*>(readBase(v, kClass, "addChild"));
    const int result = lobe(o)->addChild(child, -1, kChildMask);
    return child && result != TB_SUCCESS ? tcConfigParser::PARSE_STATUS_ERROR : tcConfigParser::PARSE_STATUS_OK;
}
// Removing a node that is not a child fails the property.
Status removeChild(tbBase* o, tcArgValues* v) {
    auto* child = static_cast<tgNode*>(readBase(v, kClass, "removeChild"));
    const int result = lobe(o)->removeChild(child, kChildMask);
    return child && result != TB_SUCCESS ? tcConfigParser::PARSE_STATUS_ERROR : tcConfigParser::PARSE_STATUS_OK;
}
Status setCullMask(tbBase* o, tcArgValues* v) {
    lobe(o)->setCullMask(readMask32(v, kClass, "setCullMask"), tgNode::BITOP_SET, false);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setRenderMask(tbBase* o, tcArgValues* v) {
    lobe(o)->setRenderMask(readMask32(v, kClass, "setRenderMask"), tgNode::BITOP_SET, false);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setIsectMask(tbBase* o, tcArgValues* v) {
    lobe(o)->setIsectMask(readMask32(v, kClass, "setIsectMask"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setStrategy(tbBase* o, tcArgValues* v) {
    lobe(o)->setStrategy(static_cast<taPositionable::Strategy*>(readBase(v, kClass, "setStrategy")));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setStrategyEnable(tbBase* o, tcArgValues* v) {
    lobe(o)->setStrategyEnable(readBool(v, kClass, "setStrategyEnable"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setTranslate(tbBase* o, tcArgValues* v) {
    const double x = readDouble(v, kClass, "x"), y = readDouble(v, kClass, "y"), z = readDouble(v, kClass, "z");
    lobe(o)->setTranslate(x, y, z, false);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setRotate(tbBase* o, tcArgValues* v) {
    const double h = readDouble(v, kClass, "h"), p = readDouble(v, kClass, "p"), r = readDouble(v, kClass, "r");
    lobe(o)->setRotate(h, p, r, false);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setScale(tbBase* o, tcArgValues* v) {
    const double x = readDouble(v, kClass, "x"), y = readDouble(v, kClass, "y"), z = readDouble(v, kClass, "z");
    lobe(o)->setScale(x, y, z, false);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setStaticEnable(tbBase* o, tcArgValues* v) {
    lobe(o)->setStaticEnable(readBool(v, kClass, "setStaticEnable"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setEnable(tbBase* o, tcArgValues* v) {
    lobe(o)->setEnable(readBool(v, kClass, "setEnable"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setBrightness(tbBase* o, tcArgValues* v) {
    lobe(o)->setBrightness(readFloat(v, kClass, "setBrightness"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setSpreadAngle(tbBase* o, tcArgValues* v) {
    lobe(o)->setSpreadAngle(readFloat(v, kClass, "setSpreadAngle"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setFadeRange(tbBase* o, tcArgValues* v) {
    lobe(o)->setFadeRange(readFloat(v, kClass, "setFadeRange"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setFalloff(tbBase* o, tcArgValues* v) {
    const char* word = readString(v, kClass, "setFalloff");
    lobe(o)->setFalloff(static_cast<taLightLobe::Falloff>(
        keywordValue(kFalloffs, word, taLightLobe::getStaticClassType(), "setFalloff")));
    return tcConfigParser::PARSE_STATUS_OK;
}
// A relative name is taken from the folder of the configuration file that
// names it, as includes and height maps are. A file that cannot be read as a
// texture fails the property (the texture reader says why).
Status setTextureFile(tbBase* o, tcArgValues* v) {
    const char* file = readString(v, kClass, "setTextureFile");
    if (!file) {
        lobe(o)->setTextureFile(file);
        return tcConfigParser::PARSE_STATUS_OK;
    }
    const std::string path = tcConfigParser::resolveFileName(file);
    return lobe(o)->setTextureFile(path.c_str()) == TB_SUCCESS ? tcConfigParser::PARSE_STATUS_OK
                                                               : tcConfigParser::PARSE_STATUS_ERROR;
}
Status setTextureSize(tbBase* o, tcArgValues* v) {
    const char* word = readString(v, kClass, "setTextureSize");
    lobe(o)->setTextureSize(static_cast<unsigned int>(
        keywordValue(kTextureSizes, word, taLightLobe::getStaticClassType(), "setTextureSize")));
    return tcConfigParser::PARSE_STATUS_OK;
}
// The colour of the light, r g b (1 1 1 is white).
Status setColor(tbBase* o, tcArgValues* v) {
    const float r = readFloat(v, kClass, "r"), g = readFloat(v, kClass, "g"), b = readFloat(v, kClass, "b");
    lobe(o)->setColor(r, g, b);
    return tcConfigParser::PARSE_STATUS_OK;
}

const Property kLobeProperties[] = {
    {"addChild", "tgNode", {R}, {nullptr}, &addChild},
    {"removeChild", "tgNode", {R}, {nullptr}, &removeChild},
    {"setCullMask", nullptr, {M}, {nullptr}, &setCullMask},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask},
    {"setIsectMask", nullptr, {M}, {nullptr}, &setIsectMask},
    {"setStrategy", "taPositionable::Strategy", {R}, {nullptr}, &setStrategy},
    {"setStrategyEnable", nullptr, {B}, {nullptr}, &setStrategyEnable},
    {"setTranslate", nullptr, {D, D, D}, {"x", "y", "z"}, &setTranslate},
    {"setRotate", nullptr, {D, D, D}, {"h", "p", "r"}, &setRotate},
    {"setScale", nullptr, {D, D, D}, {"x", "y", "z"}, &setScale},
    {"setStaticEnable", nullptr, {B}, {nullptr}, &setStaticEnable},
    {"setEnable", nullptr, {B}, {nullptr}, &setEnable},
    {"setBrightness", nullptr, {F}, {nullptr}, &setBrightness},
    {"setSpreadAngle", nullptr, {F}, {nullptr}, &setSpreadAngle},
    {"setFadeRange", nullptr, {F}, {nullptr}, &setFadeRange},
    {"setFalloff", nullptr, {K}, {nullptr}, &setFalloff},
    {"setTextureFile", nullptr, {S}, {nullptr}, &setTextureFile},
    {"setTextureSize", nullptr, {K}, {nullptr}, &setTextureSize},
    {"setColor", nullptr, {F, F, F}, {"r", "g", "b"}, &setColor},
};

}  // namespace

int taLightLobe::configureParser() { return registerBinding("LightLobe", s_classType, kLobeProperties); }
