// The "LightLobe" configuration binding.

#include <string>

#include "host/config/tcBindingTable.h"
#include "lobe/taLightLobe.h"

using namespace tcu::binding;

namespace {

// Reports name the class type, not the configurable class.
const char* const kClass = "taLightLobe";

const Keyword kFalloffs[] = {{"FALLOFF_CUBIC", taLightLobe::FALLOFF_CUBIC},
                             {"FALLOFF_LINEAR", taLightLobe::FALLOFF_LINEAR},
                             {"FALLOFF_SQUARED", taLightLobe::FALLOFF_SQUARED}};
const Keyword kTextureSizes[] = {{"128", 128}, {"256", 256}, {"64", 64}};
// Masks are read as 32 bits; a wider value is reported.
constexpr tcArgRange kMask = tcArgRange::bits(32);

// Every callback calls its setter, also with an argument that was not read
// (reported, and then the initial value or the keyword table's fallback).
taLightLobe* lobe(tbBase* object) { return static_cast<taLightLobe*>(object); }

// A child the node refuses (one it has already, or one that would make a
// cycle) fails the property, which the parser reports and counts; a child
// that was not read has been reported already and passes on as null.
Status addChild(tbBase* o, tcArgValues* v) {
    auto* child = static_cast<tgNode*>(Args(o, v, kClass).getBase("addChild"));
    const int result = lobe(o)->addChild(child, -1, tgNode::CHILD_MASK_DEFAULT);
    return child ? statusOf(result) : OK;
}
// Removing a node that is not a child fails the property.
Status removeChild(tbBase* o, tcArgValues* v) {
    auto* child = static_cast<tgNode*>(Args(o, v, kClass).getBase("removeChild"));
    const int result = lobe(o)->removeChild(child, tgNode::CHILD_MASK_DEFAULT);
    return child ? statusOf(result) : OK;
}
Status setCullMask(tbBase* o, tcArgValues* v) {
    lobe(o)->setCullMask(Args(o, v, kClass).getMask32("setCullMask"), tgNode::BITOP_SET, false);
    return OK;
}
Status setRenderMask(tbBase* o, tcArgValues* v) {
    lobe(o)->setRenderMask(Args(o, v, kClass).getMask32("setRenderMask"), tgNode::BITOP_SET, false);
    return OK;
}
Status setIsectMask(tbBase* o, tcArgValues* v) {
    lobe(o)->setIsectMask(Args(o, v, kClass).getMask32("setIsectMask"));
    return OK;
}
Status setStrategy(tbBase* o, tcArgValues* v) {
    lobe(o)->setStrategy(static_cast<taPositionable::Strategy*>(Args(o, v, kClass).getBase("setStrategy")));
    return OK;
}
Status setStrategyEnable(tbBase* o, tcArgValues* v) {
    lobe(o)->setStrategyEnable(Args(o, v, kClass).getBool("setStrategyEnable"));
    return OK;
}
// The three-argument properties report each unread argument on its own.
Status setTranslate(tbBase* o, tcArgValues* v) {
    Args a(o, v, kClass);
    const double x = a.getDouble("x"), y = a.getDouble("y"), z = a.getDouble("z");
    lobe(o)->setTranslate(x, y, z, false);
    return OK;
}
Status setRotate(tbBase* o, tcArgValues* v) {
    Args a(o, v, kClass);
    const double h = a.getDouble("h"), p = a.getDouble("p"), r = a.getDouble("r");
    lobe(o)->setRotate(h, p, r, false);
    return OK;
}
Status setScale(tbBase* o, tcArgValues* v) {
    Args a(o, v, kClass);
    const double x = a.getDouble("x"), y = a.getDouble("y"), z = a.getDouble("z");
    lobe(o)->setScale(x, y, z, false);
    return OK;
}
Status setStaticEnable(tbBase* o, tcArgValues* v) {
    lobe(o)->setStaticEnable(Args(o, v, kClass).getBool("setStaticEnable"));
    return OK;
}
Status setEnable(tbBase* o, tcArgValues* v) {
    lobe(o)->setEnable(Args(o, v, kClass).getBool("setEnable"));
    return OK;
}
Status setBrightness(tbBase* o, tcArgValues* v) {
    lobe(o)->setBrightness(Args(o, v, kClass).getFloat("setBrightness"));
    return OK;
}
Status setSpreadAngle(tbBase* o, tcArgValues* v) {
    lobe(o)->setSpreadAngle(Args(o, v, kClass).getFloat("setSpreadAngle"));
    return OK;
}
Status setFadeRange(tbBase* o, tcArgValues* v) {
    lobe(o)->setFadeRange(Args(o, v, kClass).getFloat("setFadeRange"));
    return OK;
}
Status setFalloff(tbBase* o, tcArgValues* v) {
    lobe(o)->setFalloff(static_cast<taLightLobe::Falloff>(Args(o, v, kClass).getKeyword("setFalloff", kFalloffs)));
    return OK;
}
// A relative name is taken from the folder of the configuration file that
// names it, as includes and height maps are. A file that cannot be read as a
// texture fails the property (the texture reader says why).
Status setTextureFile(tbBase* o, tcArgValues* v) {
    std::string path;
    if (!Args(o, v, kClass).getFileName("setTextureFile", &path)) {
        lobe(o)->setTextureFile(nullptr);
        return OK;
    }
    return statusOf(lobe(o)->setTextureFile(path.c_str()));
}
Status setTextureSize(tbBase* o, tcArgValues* v) {
    lobe(o)->setTextureSize(static_cast<unsigned int>(Args(o, v, kClass).getKeyword("setTextureSize", kTextureSizes)));
    return OK;
}
// The colour of the light, r g b (1 1 1 is white).
Status setColor(tbBase* o, tcArgValues* v) {
    Args a(o, v, kClass);
    const float r = a.getFloat("r"), g = a.getFloat("g"), b = a.getFloat("b");
    lobe(o)->setColor(r, g, b);
    return OK;
}

// Decides between lobes that matter as much under the lobe budget.
Status setPriority(tbBase* o, tcArgValues* v) {
    lobe(o)->setPriority(Args(o, v, kClass).getInt("setPriority"));
    return OK;
}

// An IESNA LM-63 photometric file for the lobe's texture, found beside the
// configuration that names it. A file that cannot be used fails the property,
// which the parser reports and counts at the property's line; the lobe's own
// message names the photometric file's line.
Status setIesFile(tbBase* o, tcArgValues* v) {
    std::string path;
    if (!Args(o, v, kClass).getFileName("setIesFile", &path)) return OK;  // reported as unread already
    return statusOf(lobe(o)->setIesFile(path.c_str()));
}

const Property kLobeProperties[] = {
    {"addChild", "tgNode", {R}, {nullptr}, &addChild, "a child of the lobe (a lamp model, say)"},
    {"removeChild", "tgNode", {R}, {nullptr}, &removeChild, "takes a child away"},
    {"setCullMask",
     nullptr,
     {M},
     {nullptr},
     &setCullMask,
     "the node's cull mask: culled, with its children, in the channels whose cull mask shares no bit with it",
     {kMask}},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask, "the node's render mask", {kMask}},
    {"setIsectMask",
     nullptr,
     {M},
     {nullptr},
     &setIsectMask,
     "which geometry the lobe's three ground intersectors test: nodes whose intersection mask shares a bit with it",
     {kMask}},
    {"setStrategy",
     "taPositionable::Strategy",
     {R},
     {nullptr},
     &setStrategy,
     "a motion strategy that moves the lobe each frame"},
    {"setStrategyEnable", nullptr, {B}, {nullptr}, &setStrategyEnable, "switches the strategy on or off"},
    {"setTranslate", nullptr, {D, D, D}, {"x", "y", "z"}, &setTranslate, "position in the parent's frame, metres"},
    {"setRotate",
     nullptr,
     {D, D, D},
     {"h", "p", "r"},
     &setRotate,
     "heading, pitch, roll in degrees (a positive heading turns the beam left; pitch -90 points down)"},
    {"setScale", nullptr, {D, D, D}, {"x", "y", "z"}, &setScale, "scale of the node"},
    {"setStaticEnable",
     nullptr,
     {B},
     {nullptr},
     &setStaticEnable,
     "a static lobe computes its footprint once and then stops intersecting"},
    {"setEnable", nullptr, {B}, {nullptr}, &setEnable, "the lobe on or off (default on)"},
    {"setBrightness", nullptr, {F}, {nullptr}, &setBrightness, "intensity next to the lobe (default 1.0)"},
    {"setSpreadAngle", nullptr, {F}, {nullptr}, &setSpreadAngle, "full cone angle in degrees (default 20)"},
    {"setFadeRange",
     nullptr,
     {F},
     {nullptr},
     &setFadeRange,
     "distance at which the light has faded to nothing, metres (default 1000)"},
    {"setFalloff",
     nullptr,
     {K},
     {nullptr},
     &setFalloff,
     "law of the generated beam texture (default FALLOFF_SQUARED)",
     {kFalloffs}},
    {"setTextureFile",
     nullptr,
     {S},
     {nullptr},
     &setTextureFile,
     "a PNG beam texture instead of the generated one (a relative name is found beside the configuration file)"},
    {"setTextureSize",
     nullptr,
     {K},
     {nullptr},
     &setTextureSize,
     "edge of the generated texture (default 128)",
     {kTextureSizes}},
    {"setColor", nullptr, {F, F, F}, {"r", "g", "b"}, &setColor, "colour of the light (default 1 1 1, white)"},
    {"setIesFile",
     nullptr,
     {S},
     {nullptr},
     &setIesFile,
     "an IESNA LM-63 photometric file whose candela distribution shapes the beam (a relative name is found beside "
     "the configuration file)"},
    {"setPriority",
     nullptr,
     {I},
     {nullptr},
     &setPriority,
     "under a lobe budget, decides between lobes that matter about as much to a channel's eye: the higher priority "
     "is drawn (default 0)"},
};

}  // namespace

// The table reports whatever the parser refuses; callers do not examine the
// result, so the binding succeeds in any case.
int taLightLobe::configureParser() {
    addClass(tcConfigParser::getTheConfigParser(), "LightLobe", s_classType, kLobeProperties,
             "one beam; it aims along its local +y axis (+x right, +z up) and is placed like any transform, usually "
             "as a child of the object that carries the light");
    return TB_SUCCESS;
}
