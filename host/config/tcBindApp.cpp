// Configuration bindings of the application side: Observer, Environment,
// Sun, Moon, CloudLayer, PathStrategy and TetherStrategy.

#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taObserver.h"
#include "host/app/taStrategyPath.h"
#include "host/app/taStrategyTether.h"
#include "host/base/tbStatus.h"
#include "host/config/Implementation/tcBinding.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgGeometry.h"

namespace tcu {
namespace binding {
namespace {

// This range and the next are used twice: a callback checks its argument against them, and the
// property's table row carries the same constant for the reference to show. Use one constant in
// both places, or the range shown and the range enforced drift apart.
constexpr tcArgRange kPositive = tcArgRange::above(0);
// Zero passes here, because atLeast() includes its minimum, while kPositive refuses it.
constexpr tcArgRange kNotNegative = tcArgRange::atLeast(0);

// --- Observer -----------------------------------------------------------------

Status observerAddChannel(tbBase* o, tcArgValues* v) {
    // The callbacks that follow keep to one scheme. The object is cast to its class and the
    // arguments are read through Args; an object of the wrong class gives FAILED, while an
    // argument that a.ok() turns down gives OK and leaves the object as it was.
    taObserver* observer = as<taObserver>(o);
    Args a(o, v);
    tgChannel* channel = as<tgChannel>(a.getBase("addChannel"));
    if (!observer || !a.ok()) return observer ? OK : FAILED;
    // A reference that is not a tgChannel has become null in the cast above. It ends here as
    // FAILED and does not reach addChannel(), just as a status other than TB_SUCCESS does.
    return channel && observer->addChannel(channel) == TB_SUCCESS ? OK : FAILED;
}
// The counterpart of observerAddChannel(), with the same split between OK for a bad argument and
// FAILED for a call that did not succeed.
Status observerRemoveChannel(tbBase* o, tcArgValues* v) {
    taObserver* observer = as<taObserver>(o);
    Args a(o, v);
    tgChannel* channel = as<tgChannel>(a.getBase("removeChannel"));
    if (!observer || !a.ok()) return observer ? OK : FAILED;
    return channel && observer->removeChannel(channel) == TB_SUCCESS ? OK : FAILED;
}
Status observerAddAttachment(tbBase* o, tcArgValues* v) {
    taObserver* observer = as<taObserver>(o);
    Args a(o, v);
    // The reference stays a plain tbBase and is not narrowed as a channel is, so what may be
    // attached is left for addAttachment() to decide through its status.
    tbBase* attachment = a.getBase("addAttachment");
    if (!observer || !a.ok()) return observer ? OK : FAILED;
    // An observer attached to itself would keep itself alive.
    if (attachment == o) {
        // Returning OK after refuse() treats the observer itself as a bad argument, in line with
        // the a.ok() case above, and not as a failed call.
        a.refuse("addAttachment");
        return OK;
    }
    return observer->addAttachment(attachment) == TB_SUCCESS ? OK : FAILED;
}
// No test for the observer itself is needed here, since taking out an attachment cannot make an
// object hold itself.
Status observerRemoveAttachment(tbBase* o, tcArgValues* v) {
    taObserver* observer = as<taObserver>(o);
    Args a(o, v);
    tbBase* attachment = a.getBase("removeAttachment");
    if (!observer || !a.ok()) return observer ? OK : FAILED;
    return observer->removeAttachment(attachment) == TB_SUCCESS ? OK : FAILED;
}
Status observerSetPosition(tbBase* o, tcArgValues* v) {
    taObserver* observer = as<taObserver>(o);
    Args a(o, v);
    // The three coordinates are read before a.ok() is asked, so the eye moves in one call or not
    // at all: a bad z does not leave it with a new x and y and the old height.
    const double x = a.getDouble("x"), y = a.getDouble("y"), z = a.getDouble("z");
    if (!observer) return FAILED;
    if (a.ok()) observer->setPosition(x, y, z);
    return OK;
}
Status observerSetOrientation(tbBase* o, tcArgValues* v) {
    taObserver* observer = as<taObserver>(o);
    Args a(o, v);
    // The order heading, pitch, roll has to match the table and setOrientation(). The three are
    // plain doubles, so a swap would compile unnoticed.
    const double h = a.getDouble("h"), p = a.getDouble("p"), r = a.getDouble("r");
    if (!observer) return FAILED;
    if (a.ok()) observer->setOrientation(h, p, r);
    return OK;
}

// A row gives the property's name, the class a reference must have (null for plain values), the
// argument types, their names, the callback, the description and, where there is one, the range. A
// null argument name goes with a callback that reads the argument under the property's own name,
// as setPosition's "x" and addChannel's "addChannel" show side by side.
const Property kObserverProperties[] = {
    {"addChannel", "tgChannel", {R}, {nullptr}, &observerAddChannel, "a channel whose eye the observer places"},
    {"removeChannel", "tgChannel", {R}, {nullptr}, &observerRemoveChannel, "lets go of a channel"},
    {"addAttachment",
     "tbBase",
     {R},
     {nullptr},
     &observerAddAttachment,
     "an object the observer carries: its environment, which lights what its channels show"},
    {"removeAttachment", "tbBase", {R}, {nullptr}, &observerRemoveAttachment, "lets go of an attachment"},
    {"setPosition", nullptr, {D, D, D}, {"x", "y", "z"}, &observerSetPosition, "the eye's position, metres"},
    {"setOrientation",
     nullptr,
     {D, D, D},
     {"h", "p", "r"},
     &observerSetOrientation,
     "the eye's heading, pitch and roll in degrees (heading 0 looks along +y)"},
    {"setStrategy", "taPositionable::Strategy", {R}, {nullptr}, &setStrategy, kSetStrategyText},
    {"setStrategyEnable", nullptr, {B}, {nullptr}, &setStrategyEnable, kSetStrategyEnableText},
};

// --- Environment --------------------------------------------------------------

Status envSetTimeOfDay(tbBase* o, tcArgValues* v) {
    taEnv* env = as<taEnv>(o);
    Args a(o, v);
    // No range is checked, because an hour outside the day is not a fault: the table says that it
    // is taken into 0 to 24.
    const double hours = a.getDouble("setTimeOfDay");
    if (!env) return FAILED;
    if (a.ok()) env->setTimeOfDay(hours);
    return OK;
}
Status envSetVisibility(tbBase* o, tcArgValues* v) {
    taEnv* env = as<taEnv>(o);
    Args a(o, v);
    const double metres = a.getDouble("setVisibility");
    // The check has to stand between the reading and a.ok(), so that a value out of range keeps
    // the setter from being called. 0.5 metres passes; 0 and -5 do not.
    a.checkRange("setVisibility", metres, kPositive);
    if (!env) return FAILED;
    if (a.ok()) env->setVisibility(metres);
    return OK;
}
Status envSetFogEnable(tbBase* o, tcArgValues* v) {
    taEnv* env = as<taEnv>(o);
    Args a(o, v);
    const bool enable = a.getBool("setFogEnable");
    if (!env) return FAILED;
    if (a.ok()) env->setFogEnable(enable);
    return OK;
}
Status envAddEffect(tbBase* o, tcArgValues* v) {
    taEnv* env = as<taEnv>(o);
    Args a(o, v);
    // One cast to taEnvFx serves the sun, the moon and the cloud layer alike, so a new kind of
    // effect derived from it needs no change here.
    taEnvFx* effect = as<taEnvFx>(a.getBase("addEffect"));
    if (!env || !a.ok()) return env ? OK : FAILED;
    // Refused for an effect of another environment.
    return effect && env->addEffect(effect) == TB_SUCCESS ? OK : FAILED;
}
// Takes an effect out by the same steps as envAddEffect() puts one in; a reference that is no
// effect gives FAILED without a call to removeEffect().
Status envRemoveEffect(tbBase* o, tcArgValues* v) {
    taEnv* env = as<taEnv>(o);
    Args a(o, v);
    taEnvFx* effect = as<taEnvFx>(a.getBase("removeEffect"));
    if (!env || !a.ok()) return env ? OK : FAILED;
    return effect && env->removeEffect(effect) == TB_SUCCESS ? OK : FAILED;
}

const Property kEnvProperties[] = {
    {"setTimeOfDay", nullptr, {D}, {nullptr}, &envSetTimeOfDay, "hours, taken into 0 to 24 (24 is midnight)"},
    {"setVisibility",
     nullptr,
     {D},
     {nullptr},
     &envSetVisibility,
     "how far one sees through the fog, metres (default 20000)",
     {kPositive}},
    {"setFogEnable", nullptr, {B}, {nullptr}, &envSetFogEnable, "the scene fog on or off (default on)"},
    {"addEffect", "taEnvFx", {R}, {nullptr}, &envAddEffect, "a sun, a moon or a cloud layer of this environment"},
    {"removeEffect", "taEnvFx", {R}, {nullptr}, &envRemoveEffect, "takes an effect out"},
};

// --- Sun and Moon -------------------------------------------------------------

template <class T, void (taEnvLight::*Setter)(T)>
Status setLightValue(tbBase* o, tcArgValues* v, const char* name) {
    // The setter is a template argument, so one body serves the four light wrappers below. They
    // exist because a callback takes just the object and the values, and they supply the name.
    // That name must be the property's own in kLightProperties, since the argument is looked up by
    // it.
    taEnvLight* light = as<taEnvLight>(o);
    Args a(o, v);
    T value{};
    // Decided at compile time by size: a double is read with getDouble() and a float with
    // getFloat(). T must therefore agree with the D or F in the property's row, as tcArgValues
    // does not convert one into the other.
    if constexpr (sizeof(T) == sizeof(double))
        value = a.getDouble(name);
    else
        value = a.getFloat(name);
    if (!light) return FAILED;
    if (a.ok()) (light->*Setter)(value);
    return OK;
}
// No range is passed on for the light's values. By the table's text an elevation of 120 degrees is
// clamped to 90 and not refused.
Status lightSetMaxElevation(tbBase* o, tcArgValues* v) {
    return setLightValue<double, &taEnvLight::setMaxElevation>(o, v, "setMaxElevation");
}
Status lightSetRiseTime(tbBase* o, tcArgValues* v) {
    return setLightValue<double, &taEnvLight::setRiseTime>(o, v, "setRiseTime");
}
// The ambient and diffuse setters take a float, so their rows say F where elevation and rise time
// say D.
Status lightSetMaxAmbient(tbBase* o, tcArgValues* v) {
    return setLightValue<float, &taEnvLight::setMaxAmbient>(o, v, "setMaxAmbient");
}
Status lightSetMaxDiffuse(tbBase* o, tcArgValues* v) {
    return setLightValue<float, &taEnvLight::setMaxDiffuse>(o, v, "setMaxDiffuse");
}
Status lightSetColor(tbBase* o, tcArgValues* v) {
    taEnvLight* light = as<taEnvLight>(o);
    Args a(o, v);
    // The colour parts have names of their own, unlike a single argument. They are set together,
    // so one unreadable part keeps the old colour whole.
    const float r = a.getFloat("r"), g = a.getFloat("g"), b = a.getFloat("b");
    if (!light) return FAILED;
    if (a.ok()) light->setColor(r, g, b);
    return OK;
}
Status moonSetPhase(tbBase* o, tcArgValues* v) {
    // The cast goes to taEnvMoon and not to the shared taEnvLight, because a sun has no phase; any
    // other light would give FAILED.
    taEnvMoon* moon = as<taEnvMoon>(o);
    Args a(o, v);
    const float phase = a.getFloat("setPhase");
    if (!moon) return FAILED;
    if (a.ok()) moon->setPhase(phase);
    return OK;
}

// Sun and Moon share the light's properties.
const Property kLightProperties[] = {
    {"setMaxElevation",
     nullptr,
     {D},
     {nullptr},
     &lightSetMaxElevation,
     "the highest elevation of its arc over the sky, degrees (clamped to 0 to 90)"},
    {"setRiseTime", nullptr, {D}, {nullptr}, &lightSetRiseTime, "the hour it rises (taken modulo 24)"},
    {"setMaxAmbient",
     nullptr,
     {F},
     {nullptr},
     &lightSetMaxAmbient,
     "ambient intensity when it stands high (clamped to 0 to 1)"},
    {"setMaxDiffuse",
     nullptr,
     {F},
     {nullptr},
     &lightSetMaxDiffuse,
     "the share of the sky-light model's direct light it gives (clamped to 0 to 1, default 1)"},
    {"setColor",
     nullptr,
     {F, F, F},
     {"r", "g", "b"},
     &lightSetColor,
     "colour of its light, each from 0 to 1 (clamped)"},
};
// Kept apart from kLightProperties because that table is registered for the Sun too, which would
// otherwise offer setPhase.
const Property kMoonProperties[] = {
    {"setPhase", nullptr, {F}, {nullptr}, &moonSetPhase, "the lit fraction of the disc: 0 new moon, 1 full moon"},
};

// --- CloudLayer ---------------------------------------------------------------

template <class T, void (taEnvCloudLayer::*Setter)(T)>
Status setLayerValue(tbBase* o, tcArgValues* v, const char* name, const tcArgRange& range = tcArgRange()) {
    // Works as setLightValue() does, with a range added for the setters that need one. The name
    // must again be the property's own in kCloudLayerProperties.
    taEnvCloudLayer* layer = as<taEnvCloudLayer>(o);
    Args a(o, v);
    T value{};
    if constexpr (sizeof(T) == sizeof(double))
        value = a.getDouble(name);
    else
        value = a.getFloat(name);
    // The default range has no end set, so contains() accepts any number but NaN and a wrapper
    // without a range needs no branch of its own. Widening a float to double is exact and cannot
    // push a value over an end.
    a.checkRange(name, double(value), range);
    if (!layer) return FAILED;
    if (a.ok()) (layer->*Setter)(value);
    return OK;
}
Status layerSetAltitude(tbBase* o, tcArgValues* v) {
    return setLayerValue<double, &taEnvCloudLayer::setAltitude>(o, v, "setAltitude");
}
Status layerSetThickness(tbBase* o, tcArgValues* v) {
    return setLayerValue<double, &taEnvCloudLayer::setThickness>(o, v, "setThickness");
}
Status layerSetOpacity(tbBase* o, tcArgValues* v) {
    return setLayerValue<float, &taEnvCloudLayer::setOpacity>(o, v, "setOpacity");
}
// The one layer value with a range: half a side of 0 would leave no sheet. The setExtent row
// carries the same kPositive.
Status layerSetExtent(tbBase* o, tcArgValues* v) {
    return setLayerValue<double, &taEnvCloudLayer::setExtent>(o, v, "setExtent", kPositive);
}
Status layerSetColor(tbBase* o, tcArgValues* v) {
    taEnvCloudLayer* layer = as<taEnvCloudLayer>(o);
    Args a(o, v);
    const float r = a.getFloat("r"), g = a.getFloat("g"), b = a.getFloat("b");
    if (!layer) return FAILED;
    if (a.ok()) layer->setColor(r, g, b);
    return OK;
}
Status layerSetCenter(tbBase* o, tcArgValues* v) {
    taEnvCloudLayer* layer = as<taEnvCloudLayer>(o);
    Args a(o, v);
    // Only x and y are taken, as the height of the sheet has its own property, setAltitude.
    const double x = a.getDouble("x"), y = a.getDouble("y");
    if (!layer) return FAILED;
    if (a.ok()) layer->setCenter(x, y);
    return OK;
}
// The layer's sheet is a node of its own; this puts it under a scene node.
Status layerAddToScene(tbBase* o, tcArgValues* v) {
    taEnvCloudLayer* layer = as<taEnvCloudLayer>(o);
    Args a(o, v);
    tgNode* parent = as<tgNode>(a.getBase("addToScene"));
    if (!layer || !a.ok()) return layer ? OK : FAILED;
    tgGeometry* sheet = layer->getGeometry();
    // The parent is null when the reference is not a tgNode. Both pointers are tested before
    // addChild(), and a null one or a refused child gives FAILED.
    return parent && sheet && parent->addChild(sheet, -1, tgNode::CHILD_MASK_DEFAULT) == TB_SUCCESS ? OK : FAILED;
}

// Only setExtent has a range to show. The other rows state their defaults and limits in the
// description alone, so keep that text in step with the setters.
const Property kCloudLayerProperties[] = {
    {"setAltitude",
     nullptr,
     {D},
     {nullptr},
     &layerSetAltitude,
     "height of the sheet above the datum, metres (default 3000)"},
    {"setThickness",
     nullptr,
     {D},
     {nullptr},
     &layerSetThickness,
     "thickness of the layer, metres (default 500; not drawn)"},
    {"setColor", nullptr, {F, F, F}, {"r", "g", "b"}, &layerSetColor, "colour, each from 0 to 1 (default light grey)"},
    {"setOpacity", nullptr, {F}, {nullptr}, &layerSetOpacity, "0 clear to 1 solid (default 0.6)"},
    {"setCenter", nullptr, {D, D}, {"x", "y"}, &layerSetCenter, "centre of the square sheet, metres"},
    {"setExtent",
     nullptr,
     {D},
     {nullptr},
     &layerSetExtent,
     "half the side of the sheet, metres (default 40000)",
     {kPositive}},
    {"addToScene", "tgNode", {R}, {nullptr}, &layerAddToScene, "puts the layer's sheet under a node of the scene"},
};

// --- PathStrategy -------------------------------------------------------------

Status pathAddWaypoint(tbBase* o, tcArgValues* v) {
    taStrategyPath* path = as<taStrategyPath>(o);
    Args a(o, v);
    const double x = a.getDouble("x"), y = a.getDouble("y"), z = a.getDouble("z");
    if (!path) return FAILED;
    // One call adds one point, so a path through four points takes four addWaypoint properties. A
    // point with an unreadable coordinate is left out as a whole, and the points around it remain.
    if (a.ok()) path->addWaypoint(tbVec3<double>(x, y, z));
    return OK;
}
// Takes no argument, which the 0 in its table row stands for. With nothing to read there is no
// Args and no a.ok() test, and the points go whenever the object is a path.
Status pathClearWaypoints(tbBase* o, tcArgValues*) {
    taStrategyPath* path = as<taStrategyPath>(o);
    if (!path) return FAILED;
    path->clearWaypoints();
    return OK;
}
Status pathSetSpeed(tbBase* o, tcArgValues* v) {
    taStrategyPath* path = as<taStrategyPath>(o);
    Args a(o, v);
    const double speed = a.getDouble("setSpeed");
    // A speed of 0 is accepted and -2 is not. As in envSetVisibility(), the check must come before
    // a.ok() is asked.
    a.checkRange("setSpeed", speed, kNotNegative);
    if (!path) return FAILED;
    if (a.ok()) path->setSpeed(speed);
    return OK;
}
Status pathSetLoop(tbBase* o, tcArgValues* v) {
    taStrategyPath* path = as<taStrategyPath>(o);
    Args a(o, v);
    const bool loop = a.getBool("setLoop");
    if (!path) return FAILED;
    if (a.ok()) path->setLoop(loop);
    return OK;
}
Status pathSetDistance(tbBase* o, tcArgValues* v) {
    taStrategyPath* path = as<taStrategyPath>(o);
    Args a(o, v);
    // The distance has no range, neither here nor in its row, so the number is handed to the path
    // as it was read.
    const double distance = a.getDouble("setDistance");
    if (!path) return FAILED;
    if (a.ok()) path->setDistance(distance);
    return OK;
}

const Property kPathProperties[] = {
    {"addWaypoint",
     nullptr,
     {D, D, D},
     {"x", "y", "z"},
     &pathAddWaypoint,
     "adds a point of the path, metres; the object moves along the path, facing its way"},
    {"clearWaypoints", nullptr, {0}, {nullptr}, &pathClearWaypoints, "forgets every point"},
    {"setSpeed", nullptr, {D}, {nullptr}, &pathSetSpeed, "metres per second", {kNotNegative}},
    {"setLoop", nullptr, {B}, {nullptr}, &pathSetLoop, "at the end, start again from the first point"},
    {"setDistance", nullptr, {D}, {nullptr}, &pathSetDistance, "start this far along the path, metres"},
};

// --- TetherStrategy -----------------------------------------------------------

Status tetherSetTarget(tbBase* o, tcArgValues* v) {
    taStrategyTether* tether = as<taStrategyTether>(o);
    Args a(o, v);
    // Read as a tbBase, the class its row names, and narrowed only afterwards, since the kinds of
    // object that can be placed share taPositionable. A null reference stays null through
    // dynamic_cast.
    tbBase* object = a.getBase("setTarget");
    if (!tether || !a.ok()) return tether ? OK : FAILED;
    // Any object that can be placed: a transform, an observer, a lobe...
    taPositionable* target = dynamic_cast<taPositionable*>(object);
    // A target moved by this very tether would follow itself and keep the
    // tether and itself alive for ever.
    if (!target || target->getStrategy() == tether) {
        // Reached by an object that cannot be placed as well as by one this tether already moves.
        // The null test stands first in the condition because getStrategy() is called on the
        // target. Either case counts as a bad argument, so the result is OK and the former target
        // stays.
        a.refuse("setTarget");
        return OK;
    }
    tether->setTarget(target);
    return OK;
}
Status tetherSetOffset(tbBase* o, tcArgValues* v) {
    taStrategyTether* tether = as<taStrategyTether>(o);
    Args a(o, v);
    const double x = a.getDouble("x"), y = a.getDouble("y"), z = a.getDouble("z");
    if (!tether) return FAILED;
    // The offset is in the target's frame, as the table says, so it turns with the target and is
    // not a shift along the scene's axes.
    if (a.ok()) tether->setOffset(tbVec3<double>(x, y, z));
    return OK;
}
Status tetherSetOrientationOffset(tbBase* o, tcArgValues* v) {
    taStrategyTether* tether = as<taStrategyTether>(o);
    Args a(o, v);
    const double h = a.getDouble("h"), p = a.getDouble("p"), r = a.getDouble("r");
    if (!tether) return FAILED;
    // The vector carries angles here, with heading, pitch and roll in the places of x, y and z.
    if (a.ok()) tether->setOrientationOffset(tbVec3<double>(h, p, r));
    return OK;
}

// The setTarget row names tbBase and not a narrower class, which leaves the test for a placeable
// object to tetherSetTarget().
const Property kTetherProperties[] = {
    {"setTarget",
     "tbBase",
     {R},
     {nullptr},
     &tetherSetTarget,
     "the object followed: anything that can be placed (a transform, an observer, a lobe)"},
    {"setOffset",
     nullptr,
     {D, D, D},
     {"x", "y", "z"},
     &tetherSetOffset,
     "position relative to the target, in the target's frame, metres"},
    {"setOrientationOffset",
     nullptr,
     {D, D, D},
     {"h", "p", "r"},
     &tetherSetOrientationOffset,
     "heading, pitch and roll relative to the target's, degrees"},
};

}  // namespace

// Registers the classes one after another and goes on past a refusal, so TB_FAILURE can mean that
// some of them are registered and others are not.
int registerAppBindings(tcConfigParser* parser) {
    int result = TB_SUCCESS;
    // The result only ever changes to TB_FAILURE, so a later success does not hide an earlier
    // refusal.
    auto check = [&result](int status) {
        if (status != TB_SUCCESS) result = TB_FAILURE;
    };
    check(addClass(parser, "Observer", taObserver::getStaticClassType(), kObserverProperties,
                   "an eye: places the eye of its channels and carries their environment"));
    // A class name here is the element name a configuration uses, while the class type beside it
    // comes from the C++ class; the two need not be spelled alike.
    check(addClass(parser, "Environment", taEnv::getStaticClassType(), kEnvProperties,
                   "time of day, fog and the sky's lights for the channels of the observers that carry it"));
    check(addClass(parser, "Sun", taEnvSun::getStaticClassType(), kLightProperties,
                   "the sun of an environment: an arc over the sky through the day"));
    check(addClass(parser, "Moon", taEnvMoon::getStaticClassType(), kLightProperties,
                   "the moon of an environment: an arc over the sky, and its phase"));
    // Adds setPhase to the light properties the Moon has just received. It refers to the class by
    // name, so it has to follow the addClass() call for "Moon" and use the same spelling.
    check(addProperties(parser, "Moon", kMoonProperties));
    check(addClass(parser, "CloudLayer", taEnvCloudLayer::getStaticClassType(), kCloudLayerProperties,
                   "a sheet of cloud over the scene"));
    check(addClass(parser, "PathStrategy", taStrategyPath::getStaticClassType(), kPathProperties,
                   "moves what it is given to along a path of waypoints"));
    check(addClass(parser, "TetherStrategy", taStrategyTether::getStaticClassType(), kTetherProperties,
                   "keeps what it is given to at an offset from a target"));
    return result;
}

}  // namespace binding
}  // namespace tcu
