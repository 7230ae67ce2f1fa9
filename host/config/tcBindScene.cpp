// Configuration bindings of the scene side: Window, Channel, Scene,
// Transform, Terrain and Box.

#include <string>

#include "host/app/taChannel.h"
#include "host/app/taPositionable.h"
#include "host/app/taScene.h"
#include "host/app/taStrategyTether.h"
#include "host/app/taTransform.h"
#include "host/base/tbMemBase.h"
#include "host/base/tbStatus.h"
#include "host/config/Implementation/tcBinding.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/render/tdSurfaceTexture.h"
#include "host/scene/tgBox.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgWindow.h"

namespace tcu {
namespace binding {

// --- positionables: strategy ------------------------------------------------

const char* const kSetStrategyText = "a motion strategy that places the object every frame";
// Used as the text of the setStrategyEnable row, next to the callback of that name; a table that
// binds the callback can take its wording from here.
const char* const kSetStrategyEnableText = "switches the strategy on or off";

// Sits outside the unnamed namespace, so another source file that declares it can put it in a
// table of its own. FAILED means the object is no taPositionable or the argument is no strategy;
// an argument that could not be used gives OK with nothing changed.
Status setStrategy(tbBase* o, tcArgValues* v) {
    taPositionable* positionable = as<taPositionable>(o);
    Args a(o, v);
    auto* strategy = as<taPositionable::Strategy>(a.getBase("setStrategy"));
    // A null strategy counts as a failure only while a.ok() holds. When the argument itself was
    // unusable, strategy is null as well, and the function goes on to return OK without calling
    // the setter.
    if (!positionable || (a.ok() && !strategy)) return FAILED;
    // A tether that follows the object it moves would hold it (and be held
    // by it) for ever, and would move nothing.
    auto* tether = dynamic_cast<taStrategyTether*>(strategy);
    // The dynamic_cast above gives null both for a null strategy and for a strategy of another
    // kind, so only a tether is asked for its target. The refusal has to turn a.ok() false,
    // because the next line tests it again before it attaches the strategy.
    if (a.ok() && tether && tether->getTarget() == positionable) a.refuse("setStrategy");
    if (a.ok()) positionable->setStrategy(strategy);
    return OK;
}
Status setStrategyEnable(tbBase* o, tcArgValues* v) {
    taPositionable* positionable = as<taPositionable>(o);
    Args a(o, v);
    const bool enable = a.getBool("setStrategyEnable");
    if (!positionable) return FAILED;
    // Only the switch is changed here; the strategy itself is left to setStrategy.
    if (a.ok()) positionable->setStrategyEnable(enable);
    return OK;
}

namespace {

// Ranges the callbacks check and the reference shows.
constexpr tcArgRange kMask = tcArgRange::bits(32);
// The lower bound of 1 keeps out a window with an edge of no pixels; the upper one is the limit
// tgWindow itself declares.
constexpr tcArgRange kWindowEdge = tcArgRange::between(1, tgWindow::MAX_EDGE);
constexpr tcArgRange kSamples = tcArgRange::between(0, 64);
// Both ends have to be allowed: the full window is the area 0 to 1 on each axis.
constexpr tcArgRange kFraction = tcArgRange::between(0, 1);
// Both ends have to stay out: a field of 0 has no width, and the tangent of half of 180 degrees
// has no finite value, so neither gives a perspective projection.
constexpr tcArgRange kHorizontalField = tcArgRange::inside(0, 180);
// Has no lower bound because 0 and negative values carry a meaning of their own: the vertical
// field is then taken from the aspect of the draw area.
constexpr tcArgRange kVerticalField = tcArgRange::below(180);
// For lengths that must not be 0, such as the near distance, a texture's repeat, a hill's radius
// and the edges of boxes and terrains.
constexpr tcArgRange kPositive = tcArgRange::above(0);
// The upper limit comes from tgTerrain, so callback and table follow when that constant changes.
constexpr tcArgRange kResolution = tcArgRange::between(1, tgTerrain::MAX_RESOLUTION);

// --- nodes: children and masks ------------------------------------------

Status addChild(tbBase* o, tcArgValues* v) {
    tgNode* node = as<tgNode>(o);
    Args a(o, v);
    tgNode* child = as<tgNode>(a.getBase("addChild"));
    // Two cases leave here: an object that is no tgNode gives FAILED, while a good node with an
    // unusable argument gives OK and keeps its children as they were. A child of the wrong type
    // goes on to the next return and fails there.
    if (!node || !a.ok()) return node ? OK : FAILED;
    // Refused for a child already there or a cycle; the parser says so.
    return child && node->addChild(child, -1, tgNode::CHILD_MASK_DEFAULT) == TB_SUCCESS ? OK : FAILED;
}
// Mirrors addChild: a null child, or a result other than TB_SUCCESS from the node, is turned into
// FAILED.
Status removeChild(tbBase* o, tcArgValues* v) {
    tgNode* node = as<tgNode>(o);
    Args a(o, v);
    tgNode* child = as<tgNode>(a.getBase("removeChild"));
    if (!node || !a.ok()) return node ? OK : FAILED;
    return child && node->removeChild(child, tgNode::CHILD_MASK_DEFAULT) == TB_SUCCESS ? OK : FAILED;
}

// The setter is a template argument, so the three mask callbacks share this body, and each wrapper
// below still has the plain two-argument signature that a property row stores.
template <void (tgNode::*Setter)(unsigned int, int, bool)>
Status setNodeMask(tbBase* o, tcArgValues* v, const char* name) {
    tgNode* node = as<tgNode>(o);
    Args a(o, v);
    // The name has to be the property's own name, since the mask rows give no name for their
    // single argument.
    const unsigned int mask = a.getMask32(name);
    if (!node) return FAILED;
    // The same operation and the same final flag go to all three setters; a change here alters the
    // cull, render and intersection masks together.
    if (a.ok()) (node->*Setter)(mask, tgNode::BITOP_SET, false);
    return OK;
}
// These three serve the Scene, Transform, Terrain and Box tables alike, because they cast to the
// common base tgNode. Channel has mask callbacks of its own, as its setters take nothing but the
// mask.
Status setCullMask(tbBase* o, tcArgValues* v) { return setNodeMask<&tgNode::setCullMask>(o, v, "setCullMask"); }
Status setRenderMask(tbBase* o, tcArgValues* v) { return setNodeMask<&tgNode::setRenderMask>(o, v, "setRenderMask"); }
Status setIsectMask(tbBase* o, tcArgValues* v) { return setNodeMask<&tgNode::setIsectMask>(o, v, "setIsectMask"); }

// --- Window -------------------------------------------------------------------

Status windowSetSize(tbBase* o, tcArgValues* v) {
    tgWindow* window = as<tgWindow>(o);
    Args a(o, v);
    const int x = a.getInt("x"), y = a.getInt("y");
    // A frame buffer and its image read back grow with the area: each edge
    // is bounded, as the viewer's --size is.
    a.checkRange("x", x, kWindowEdge);
    // Both edges are checked before setSize is called, so a pair such as 800 by 0 is refused whole
    // and the window keeps both of its old edges.
    a.checkRange("y", y, kWindowEdge);
    if (!window) return FAILED;
    if (a.ok()) window->setSize(x, y);
    return OK;
}
Status windowSetSamples(tbBase* o, tcArgValues* v) {
    tgWindow* window = as<tgWindow>(o);
    Args a(o, v);
    const int samples = a.getInt("setSamples");
    // 0 passes on purpose: the row describes 0 and 1 alike as one sample per pixel.
    a.checkRange("setSamples", samples, kSamples);
    if (!window) return FAILED;
    if (a.ok()) window->setSamples(samples);
    return OK;
}
Status windowAddChannel(tbBase* o, tcArgValues* v) {
    tgWindow* window = as<tgWindow>(o);
    Args a(o, v);
    tgChannel* channel = as<tgChannel>(a.getBase("addChannel"));
    // Tests the window before the channel: with a real window an unusable argument ends as OK, and
    // only a usable argument that is no tgChannel reaches the return below and fails.
    if (!window || !a.ok()) return window ? OK : FAILED;
    // Refused for a channel of another window.
    return channel && window->addChannel(channel) == TB_SUCCESS ? OK : FAILED;
}
Status windowRemoveChannel(tbBase* o, tcArgValues* v) {
    tgWindow* window = as<tgWindow>(o);
    Args a(o, v);
    tgChannel* channel = as<tgChannel>(a.getBase("removeChannel"));
    if (!window || !a.ok()) return window ? OK : FAILED;
    // The && stops at a null channel, so removeChannel is never called with one.
    return channel && window->removeChannel(channel) == TB_SUCCESS ? OK : FAILED;
}

// A row gives the property name, the class a reference argument must have, the argument kinds,
// their names, the callback, the help text and the ranges. Names and ranges go by position. A
// nullptr name means that the callback reads its one argument under the property's name, so
// renaming a property means changing the string in its callback too.
const Property kWindowProperties[] = {
    {"setSize",
     nullptr,
     {I, I},
     {"x", "y"},
     &windowSetSize,
     "width and height of the window in pixels",
     {kWindowEdge, kWindowEdge}},
    {"setSamples",
     nullptr,
     {I},
     {nullptr},
     &windowSetSamples,
     "samples per pixel (0 and 1: one; from 2 the edges are smoothed; more than the driver draws are capped)",
     {kSamples}},
    {"addChannel", "tgChannel", {R}, {nullptr}, &windowAddChannel, "a channel that draws into the window"},
    {"removeChannel", "tgChannel", {R}, {nullptr}, &windowRemoveChannel, "takes a channel out of the window"},
};

// --- Channel ------------------------------------------------------------------

Status channelSetDrawArea(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    // The four names must match those in the setDrawArea row. The order left, right, bottom, top
    // is also the order in which setDrawArea takes them.
    const double left = a.getDouble("left"), right = a.getDouble("right");
    const double bottom = a.getDouble("bottom"), top = a.getDouble("top");
    // Fractions of the window; an empty or inverted area would draw nothing
    // and give the projection a zero aspect.
    a.checkRange("left", left, kFraction);
    a.checkRange("right", right, kFraction);
    a.checkRange("bottom", bottom, kFraction);
    a.checkRange("top", top, kFraction);
    // Catches what the single ranges cannot see. With left 0.5 and right 0.5 each value lies
    // within 0 to 1, but left < right is false, so the area is refused and "left" is named. The
    // condition is a negated chain so that a NaN, for which every comparison is false, is refused
    // too.
    if (a.ok() && !(left >= 0.0 && left < right && right <= 1.0))
        a.outOfRange(left < 0.0 || left >= right ? "left" : "right", "0 to 1, left below right");
    // The same test for the other axis, made only if nothing was refused before it. Bottom 0.75
    // with top 0.25 passes both ranges, fails bottom < top and is reported under "bottom".
    if (a.ok() && !(bottom >= 0.0 && bottom < top && top <= 1.0))
        a.outOfRange(bottom < 0.0 || bottom >= top ? "bottom" : "top", "0 to 1, bottom below top");
    if (!channel) return FAILED;
    if (a.ok()) channel->setDrawArea(left, right, bottom, top);
    return OK;
}
Status channelSetFieldOfView(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    // The second value is called vertical because v is already the argument list; the name it is
    // read by is still "v".
    const double h = a.getDouble("h"), vertical = a.getDouble("v");
    // A vertical field of 0 or less follows the aspect of the draw area.
    a.checkRange("h", h, kHorizontalField);
    // A value such as -1 passes here and reaches setFieldOfView unchanged; it asks for the field
    // that follows the aspect.
    a.checkRange("v", vertical, kVerticalField);
    if (!channel) return FAILED;
    if (a.ok()) channel->setFieldOfView(h, vertical);
    return OK;
}
Status channelSetNearFar(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    const double nearPlane = a.getDouble("near"), farPlane = a.getDouble("far");
    // A perspective projection divides by distance, so the near plane cannot lie at the eye or
    // behind it.
    a.checkRange("near", nearPlane, kPositive);
    // The limit of far depends on near, so it cannot be a fixed range and the table lists one for
    // near only. Near 1 and far 1 are refused: a depth range of zero would be divided by in the
    // projection. The negated form also refuses a NaN.
    if (a.ok() && !(farPlane > nearPlane)) a.outOfRange("far", "beyond near");
    if (!channel) return FAILED;
    if (a.ok()) channel->setNearFar(nearPlane, farPlane);
    return OK;
}
Status channelSetClearColor(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    // The fourth value is called alpha because a is already the argument reader.
    const float r = a.getFloat("r"), g = a.getFloat("g"), b = a.getFloat("b"), alpha = a.getFloat("a");
    if (!channel) return FAILED;
    if (a.ok()) channel->setClearColor(r, g, b, alpha);
    return OK;
}
Status channelSetSkip(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    const bool skip = a.getBool("setSkip");
    if (!channel) return FAILED;
    if (a.ok()) channel->setSkip(skip);
    return OK;
}
Status channelSetMultisampleTransparency(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    const int mode = a.getInt("setMultisampleTransparency");
    if (!channel) return FAILED;
    if (a.ok()) channel->setMultisampleTransparency(mode);
    return OK;
}
Status channelSetScene(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    tgNode* scene = as<tgNode>(a.getBase("setScene"));
    // Unlike addChild, the call below gives no result that is tested, so an argument that is no
    // node has to be turned into FAILED here, before setScene.
    if (!channel || (a.ok() && !scene)) return FAILED;
    if (a.ok()) channel->setScene(scene);
    return OK;
}
Status channelSetCullMask(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    // A channel's mask is the other half of the test on a node's mask: the two are compared bit by
    // bit, and one shared bit is enough to keep the node.
    const unsigned int mask = a.getMask32("setCullMask");
    if (!channel) return FAILED;
    if (a.ok()) channel->setCullMask(mask);
    return OK;
}
Status channelSetRenderMask(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    const unsigned int mask = a.getMask32("setRenderMask");
    if (!channel) return FAILED;
    if (a.ok()) channel->setRenderMask(mask);
    return OK;
}

// Where a row lists fewer ranges than arguments, the rest have none in the table; setNearFar gives
// one for near and leaves far to its callback. Rows and callbacks use the same range constants, so
// what is shown and what is enforced stay alike.
const Property kChannelProperties[] = {
    {"setDrawArea",
     nullptr,
     {D, D, D, D},
     {"left", "right", "bottom", "top"},
     &channelSetDrawArea,
     "the part of the window the channel draws, in fractions of the window (left below right, bottom below top; "
     "default all of it)",
     {kFraction, kFraction, kFraction, kFraction}},
    {"setFieldOfView",
     nullptr,
     {D, D},
     {"h", "v"},
     &channelSetFieldOfView,
     "horizontal and vertical field of view in degrees (a vertical one of 0 or less follows the draw area's aspect)",
     {kHorizontalField, kVerticalField}},
    {"setNearFar",
     nullptr,
     {D, D},
     {"near", "far"},
     &channelSetNearFar,
     "distances of the near and far clipping planes in metres (far beyond near)",
     {kPositive}},
    {"setClearColor",
     nullptr,
     {F, F, F, F},
     {"r", "g", "b", "a"},
     &channelSetClearColor,
     "the colour the draw area is cleared to, red, green, blue and alpha from 0 to 1"},
    {"setSkip", nullptr, {B}, {nullptr}, &channelSetSkip, "a skipped channel is neither culled nor drawn"},
    {"setMultisampleTransparency",
     nullptr,
     {I},
     {nullptr},
     &channelSetMultisampleTransparency,
     "1: geometry with an opacity below 1 is drawn with sample coverage"},
    {"setScene", "tgNode", {R}, {nullptr}, &channelSetScene, "the root of the graph the channel shows"},
    {"setCullMask",
     nullptr,
     {M},
     {nullptr},
     &channelSetCullMask,
     "nodes whose cull mask shares no bit with it are culled, with everything under them",
     {kMask}},
    {"setRenderMask",
     nullptr,
     {M},
     {nullptr},
     &channelSetRenderMask,
     "geometry whose render mask shares no bit with it is not drawn",
     {kMask}},
};

// --- Scene --------------------------------------------------------------------

// What the rows every node binding shares say.
const char* const kAddChild = "adds a node under this one, at the end";
const char* const kRemoveChild = "takes a child away";
// Worked example: a node with mask 2 is culled in a channel with mask 1, as 2 & 1 is 0; with mask
// 3 it stays, as 3 & 1 is 1.
const char* const kCullMask =
    "the node is culled, with everything under it, in the channels whose cull mask shares no bit with this";
// Says "its geometry" where the cull text says "everything under it": the render mask decides
// about drawing, not about whether the children are visited.
const char* const kRenderMask = "its geometry is not drawn in the channels whose render mask shares no bit with this";
const char* const kIsectMask =
    "the node is hidden, with everything under it, from the intersectors whose mask shares no bit with this (0: "
    "from all)";

// Has no placing rows and no strategy rows: a scene is a root, and things are moved by the
// Transforms under it.
const Property kSceneProperties[] = {
    {"addChild", "tgNode", {R}, {nullptr}, &addChild, kAddChild},
    {"removeChild", "tgNode", {R}, {nullptr}, &removeChild, kRemoveChild},
    {"setCullMask", nullptr, {M}, {nullptr}, &setCullMask, kCullMask, {kMask}},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask, kRenderMask, {kMask}},
    {"setIsectMask", nullptr, {M}, {nullptr}, &setIsectMask, kIsectMask, {kMask}},
};

// --- Transform ----------------------------------------------------------------

template <void (taTransform::*Setter)(double, double, double, bool)>
Status setTransformTriple(tbBase* o, tcArgValues* v, const char* n0, const char* n1, const char* n2) {
    taTransform* transform = as<taTransform>(o);
    Args a(o, v);
    // The three values are passed on by position, whatever their names: for a rotation x holds the
    // heading, y the pitch and z the roll.
    const double x = a.getDouble(n0), y = a.getDouble(n1), z = a.getDouble(n2);
    if (!transform) return FAILED;
    // All three setters get the same false as their last argument, so a change here reaches
    // translation, rotation and scale together.
    if (a.ok()) (transform->*Setter)(x, y, z, false);
    return OK;
}
Status transformSetTranslate(tbBase* o, tcArgValues* v) {
    return setTransformTriple<&taTransform::setTranslate>(o, v, "x", "y", "z");
}
// Reads under "h", "p" and "r", the names in the setRotate row; heading comes first because
// setRotate receives the values in that order.
Status transformSetRotate(tbBase* o, tcArgValues* v) {
    return setTransformTriple<&taTransform::setRotate>(o, v, "h", "p", "r");
}
Status transformSetScale(tbBase* o, tcArgValues* v) {
    return setTransformTriple<&taTransform::setScale>(o, v, "x", "y", "z");
}
Status transformSetStaticEnable(tbBase* o, tcArgValues* v) {
    taTransform* transform = as<taTransform>(o);
    Args a(o, v);
    const bool enable = a.getBool("setStaticEnable");
    if (!transform) return FAILED;
    if (a.ok()) transform->setStaticEnable(enable);
    return OK;
}

// The only table here with the strategy rows. Their callbacks cast to taPositionable, so an entry
// can use them only if its class derives from that.
const Property kTransformProperties[] = {
    {"addChild", "tgNode", {R}, {nullptr}, &addChild, kAddChild},
    {"removeChild", "tgNode", {R}, {nullptr}, &removeChild, kRemoveChild},
    {"setTranslate",
     nullptr,
     {D, D, D},
     {"x", "y", "z"},
     &transformSetTranslate,
     "position in the parent's frame, metres (+x right, +y ahead, +z up)"},
    {"setRotate",
     nullptr,
     {D, D, D},
     {"h", "p", "r"},
     &transformSetRotate,
     "heading, pitch and roll in degrees (a positive heading turns left, a positive pitch up)"},
    {"setScale", nullptr, {D, D, D}, {"x", "y", "z"}, &transformSetScale, "scale along each axis"},
    {"setStaticEnable",
     nullptr,
     {B},
     {nullptr},
     &transformSetStaticEnable,
     "a static transform keeps its matrix and bounds as they are"},
    {"setStrategy", "taPositionable::Strategy", {R}, {nullptr}, &setStrategy, kSetStrategyText},
    {"setStrategyEnable", nullptr, {B}, {nullptr}, &setStrategyEnable, kSetStrategyEnableText},
    {"setCullMask", nullptr, {M}, {nullptr}, &setCullMask, kCullMask, {kMask}},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask, kRenderMask, {kMask}},
    {"setIsectMask", nullptr, {M}, {nullptr}, &setIsectMask, kIsectMask, {kMask}},
};

// --- geometry states (Terrain, Box) -------------------------------------------

// State 0 of a geometry, made when it has none.
tdState* stateOf(tgGeometry* geometry) {
    // Finds or creates, so setSelfLit and setLighting can come in either order and work on the
    // same state: the first one creates it and the second one finds it.
    tdState* state = geometry->getState(0);
    if (!state) {
        geometry->setState(new tdState);
        // Read back from the geometry instead of keeping the new pointer, so the caller gets the
        // state the geometry really holds, or null if it took none. Both callers test for null.
        state = geometry->getState(0);
    }
    return state;
}
Status geometrySetSelfLit(tbBase* o, tcArgValues* v) {
    tgGeometry* geometry = as<tgGeometry>(o);
    Args a(o, v);
    const bool selfLit = a.getBool("setSelfLit");
    if (!geometry) return FAILED;
    // Leaves before stateOf, so an unusable argument does not give the geometry a new state as a
    // side effect.
    if (!a.ok()) return OK;
    tdState* state = stateOf(geometry);
    if (!state) return FAILED;
    state->setSelfLit(selfLit);
    return OK;
}
Status geometrySetLighting(tbBase* o, tcArgValues* v) {
    tgGeometry* geometry = as<tgGeometry>(o);
    Args a(o, v);
    const bool lit = a.getBool("setLighting");
    if (!geometry) return FAILED;
    if (!a.ok()) return OK;
    tdState* state = stateOf(geometry);
    if (!state) return FAILED;
    tdLight::Element light;
    // Only the on switch is assigned; the whole element is then set under tdLight's id.
    light.on = lit;
    state->setElement(tdLight::Element::Id, &light);
    return OK;
}

// The folder of the configuration file being applied ("" for none), for
// names relative to it.
std::string currentFolder() {
    // The name may be null, and a std::string must not be built from a null pointer, so it becomes
    // an empty string first. That has no slash and gives "" as the folder.
    const char* current = tcConfigParser::getCurrentFileName();
    const std::string from = current ? current : "";
    const std::size_t slash = from.rfind('/');
    if (slash == std::string::npos) return "";
    // A slash at position 0 is the root folder itself: for "/a.cfg" substr(0, 0) would give "",
    // which stands for no folder. For "x/y/a.cfg" the last slash is at 3 and the result is "x/y".
    return slash == 0 ? std::string("/") : from.substr(0, slash);
}

// The texture a setTexture names: a generated one, or a PNG file (relative
// to the folder of the file that names it). A repeat that is not a positive
// length is refused. Null when not read or refused; a file that cannot be
// read has been reported by the texture reader.
tdTexture* textureOf(Args& a, double* repeat) {
    // Terrain and Box share these two argument names, so both setTexture rows must keep "name" and
    // "repeat".
    const char* name = a.getString("name");
    *repeat = a.getDouble("repeat");
    a.checkRange("repeat", *repeat, kPositive);
    // Returns before the texture is obtained, so no file is opened for an entry whose arguments
    // are refused.
    if (!a.ok()) return nullptr;
    return tdu::obtainSurfaceTexture(name, currentFolder());
}
Status terrainSetTexture(tbBase* o, tcArgValues* v) {
    tgTerrain* terrain = as<tgTerrain>(o);
    Args a(o, v);
    double repeat = 0.0;
    tdTexture* texture = textureOf(a, &repeat);
    if (!terrain) return FAILED;
    // Has to come before the test for a null texture. textureOf returns null in both cases:
    // refused arguments end as OK here, and only a texture that could not be obtained goes on to
    // FAILED.
    if (!a.ok()) return OK;
    if (!texture) return FAILED;
    terrain->setTexture(texture, repeat);
    return OK;
}
Status boxSetTexture(tbBase* o, tcArgValues* v) {
    tgBox* box = as<tgBox>(o);
    Args a(o, v);
    double repeat = 0.0;
    // Read before textureOf, which looks at a.ok(): an unusable across then stops the texture from
    // being obtained at all.
    const bool across = a.getBool("across");
    tdTexture* texture = textureOf(a, &repeat);
    if (!box) return FAILED;
    if (!a.ok()) return OK;
    if (!texture) return FAILED;
    box->setTexture(texture, repeat, across);
    return OK;
}

// --- Terrain ------------------------------------------------------------------

// What a terrain entry asked for so far: the terrain is built once, when the
// entry's properties have all been applied. Kept as the terrain's user data
// for the length of its entry.
class TerrainRequest : public tbMemBase {
public:
    // The sizes in it serve both ways of building, from the parameters and from a height map.
    tgTerrain::Parameters parameters;
    std::string heightMap;  // resolved path; empty: from the parameters
    double heightScale = 1.0;

protected:
    // Protected, so a request can be neither deleted directly nor placed on the stack; its life is
    // governed by the references held on it.
    ~TerrainRequest() override = default;
};
// Getting, setting and removing the request all go through this one key. A different string in one
// place would lose the request or leave it behind.
const char* const kTerrainRequestKey = "tcHostBindings.terrainRequest";

TerrainRequest* requestOf(tgTerrain* terrain) {
    tbUserDataList* list = terrain->getUserDataList();
    if (!list) return nullptr;
    // The static_cast checks nothing, so nothing but a TerrainRequest may be stored under this
    // key.
    if (auto* request = static_cast<TerrainRequest*>(list->get(kTerrainRequestKey))) return request;
    TerrainRequest* request = new TerrainRequest;
    if (!request) return nullptr;
    // From here on the terrain's list carries the request from one property callback to the next;
    // the later ones find it above and add to it.
    list->set(kTerrainRequestKey, request);
    return request;
}

// Reads the arguments and, when all are usable, changes the request.
template <class Change>
Status changeTerrain(tbBase* o, Args& a, Change change) {
    // The callers read and check their arguments first and pass the reader by reference, so its
    // state decides here whether the request is touched. The change runs before this function
    // returns, which is why the callers' lambdas can capture their locals by reference.
    tgTerrain* terrain = as<tgTerrain>(o);
    if (!terrain) return FAILED;
    if (!a.ok()) return OK;
    TerrainRequest* request = requestOf(terrain);
    if (!request) return FAILED;
    change(*request);
    return OK;
}

// Like the other grid properties, this only notes values; no grid is built until terrainFinish.
Status terrainSetSize(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    const double x = a.getDouble("x"), y = a.getDouble("y");
    a.checkRange("x", x, kPositive);
    a.checkRange("y", y, kPositive);
    return changeTerrain(o, a, [&](TerrainRequest& r) {
        r.parameters.sizeX = x;
        r.parameters.sizeY = y;
    });
}
Status terrainSetResolution(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    const int resolution = a.getInt("setResolution");
    a.checkRange("setResolution", resolution, kResolution);
    // Plain assignment: when the property is given twice in an entry, the last value counts.
    return changeTerrain(o, a, [&](TerrainRequest& r) { r.parameters.resolution = resolution; });
}
Status terrainSetBaseHeight(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    const double height = a.getDouble("setBaseHeight");
    return changeTerrain(o, a, [&](TerrainRequest& r) { r.parameters.baseHeight = height; });
}
Status terrainSetFlat(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    const bool flat = a.getBool("setFlat");
    return changeTerrain(o, a, [&](TerrainRequest& r) { r.parameters.flat = flat; });
}
Status terrainAddWave(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    tgTerrain::Wave wave;
    wave.amplitude = a.getDouble("amplitude");
    wave.wavelengthX = a.getDouble("wavelengthX");
    wave.wavelengthY = a.getDouble("wavelengthY");
    wave.phase = a.getDouble("phase");
    // Appends where the other settings overwrite, so each addWave in an entry adds one more wave.
    // The wavelengths get no range check because the row gives 0 a meaning.
    return changeTerrain(o, a, [&](TerrainRequest& r) { r.parameters.waves.push_back(wave); });
}
Status terrainAddHill(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    tgTerrain::Hill hill;
    hill.x = a.getDouble("x");
    hill.y = a.getDouble("y");
    hill.height = a.getDouble("height");
    hill.radius = a.getDouble("radius");
    // The row's formula divides the distance by the radius, so 0 cannot be allowed. The height has
    // no range: by the same formula a negative one lowers the ground.
    a.checkRange("radius", hill.radius, kPositive);
    return changeTerrain(o, a, [&](TerrainRequest& r) { r.parameters.hills.push_back(hill); });
}
Status terrainSetHeightMap(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    // A relative name is taken from the folder of the file that names it,
    // as includes are.
    std::string path;
    // The path is resolved now, while the file that names it is the one being applied, and stored
    // in that form for the end of the entry.
    a.getFileName("file", &path);
    const double scale = a.getDouble("heightScale");
    return changeTerrain(o, a, [&](TerrainRequest& r) {
        // A non-empty path is what makes terrainFinish choose the height map over the parameters.
        r.heightMap = path;
        r.heightScale = scale;
    });
}
// The end of a terrain's entry: builds the grid it asked for (the defaults
// when it asked for nothing). A grid that cannot be made leaves the terrain
// empty and the entry reported.
Status terrainFinish(tbBase* o, tcArgValues*) {
    tgTerrain* terrain = as<tgTerrain>(o);
    if (!terrain) return FAILED;
    // Held by a counted reference before the next line takes the request off the list; otherwise
    // the list's reference could be the last one and the request would be gone before it is read.
    // requestOf also makes a default request here for an entry that set nothing.
    tbRefPtr<TerrainRequest> request = requestOf(terrain);
    // Without the removal, a later entry for the same terrain would find the old request and add
    // its waves and hills to those already there.
    if (terrain->getUserDataList()) terrain->getUserDataList()->remove(kTerrainRequestKey);
    if (!request) return FAILED;
    const tgTerrain::Parameters& p = request->parameters;
    // The choice is made only now, so the order of properties in the entry does not matter: a
    // setSize after setHeightMap still counts. With a height map only the two sizes and the scale
    // are passed on; resolution, base height, flat, waves and hills play no part.
    const int result = request->heightMap.empty()
                           ? terrain->setParameters(p)
                           : terrain->setHeightMap(request->heightMap.c_str(), p.sizeX, p.sizeY, request->heightScale);
    return result == TB_SUCCESS ? OK : FAILED;
}

// What the rows Terrain and Box share say.
const char* const kSetTextureText =
    "lays a repeating texture over it, one tile every repeat metres: grass, asphalt, road, concrete, or a PNG file "
    "(relative to the configuration)";
const char* const kSetSelfLitText =
    "self-lit geometry is drawn again over the light map, so the night does not darken it and no beam lands on it";
const char* const kSetLightingText = "lit by the sun and moon of the observer's environment (default off: unlit)";

// The rows up to setHeightMap collect values for the end of the entry, while texture, lighting and
// mask rows act on the terrain at once. In addHill the three empty ranges hold the places of x, y
// and height, so that kPositive falls on radius.
const Property kTerrainProperties[] = {
    {"setSize",
     nullptr,
     {D, D},
     {"x", "y"},
     &terrainSetSize,
     "extent of the grid along x and y, metres (default 1000 by 1000)",
     {kPositive, kPositive}},
    {"setResolution",
     nullptr,
     {I},
     {nullptr},
     &terrainSetResolution,
     "cells along each side (default 64)",
     {kResolution}},
    {"setBaseHeight", nullptr, {D}, {nullptr}, &terrainSetBaseHeight, "height of the flat ground, metres"},
    {"setFlat", nullptr, {B}, {nullptr}, &terrainSetFlat, "a flat grid: its waves and hills are left out"},
    {"addWave",
     nullptr,
     {D, D, D, D},
     {"amplitude", "wavelengthX", "wavelengthY", "phase"},
     &terrainAddWave,
     "adds amplitude sin(2 pi (x / wavelengthX + y / wavelengthY) + phase) to the heights, metres (a wavelength of "
     "0 leaves its axis out)"},
    {"addHill",
     nullptr,
     {D, D, D, D},
     {"x", "y", "height", "radius"},
     &terrainAddHill,
     "adds height exp(-(d / radius)^2) to the heights, d the distance from x, y, metres",
     {tcArgRange(), tcArgRange(), tcArgRange(), kPositive}},
    {"setHeightMap",
     nullptr,
     {S, D},
     {"file", "heightScale"},
     &terrainSetHeightMap,
     "heights from a PNG file (relative to the configuration) over the setSize extent: one vertex per pixel, the top "
     "row at +y, value / 255 times heightScale metres"},
    {"setTexture", nullptr, {S, D}, {"name", "repeat"}, &terrainSetTexture, kSetTextureText, {tcArgRange(), kPositive}},
    {"setSelfLit", nullptr, {B}, {nullptr}, &geometrySetSelfLit, kSetSelfLitText},
    {"setLighting", nullptr, {B}, {nullptr}, &geometrySetLighting, kSetLightingText},
    {"setCullMask", nullptr, {M}, {nullptr}, &setCullMask, kCullMask, {kMask}},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask, kRenderMask, {kMask}},
    {"setIsectMask", nullptr, {M}, {nullptr}, &setIsectMask, kIsectMask, {kMask}},
};

// --- Box ----------------------------------------------------------------------

Status boxSetSize(tbBase* o, tcArgValues* v) {
    tgBox* box = as<tgBox>(o);
    Args a(o, v);
    const double x = a.getDouble("x"), y = a.getDouble("y"), z = a.getDouble("z");
    a.checkRange("x", x, kPositive);
    a.checkRange("y", y, kPositive);
    a.checkRange("z", z, kPositive);
    if (!box) return FAILED;
    // Applied at once, unlike a terrain's size: a box needs no request and no finish step.
    if (a.ok()) box->setSize(tbVec3<double>(x, y, z));
    return OK;
}
Status boxSetCenter(tbBase* o, tcArgValues* v) {
    tgBox* box = as<tgBox>(o);
    Args a(o, v);
    const double x = a.getDouble("x"), y = a.getDouble("y"), z = a.getDouble("z");
    if (!box) return FAILED;
    // Takes no range check, as a centre may lie anywhere, on either side of the parent's origin.
    if (a.ok()) box->setCenter(tbVec3<double>(x, y, z));
    return OK;
}
Status boxSetColor(tbBase* o, tcArgValues* v) {
    tgBox* box = as<tgBox>(o);
    Args a(o, v);
    const float r = a.getFloat("r"), g = a.getFloat("g"), b = a.getFloat("b"), alpha = a.getFloat("a");
    if (!box) return FAILED;
    if (a.ok()) box->setColor(r, g, b, alpha);
    return OK;
}

// setTexture has three arguments and two ranges: an empty one for the name, the positive one for
// repeat, and none for the bool.
const Property kBoxProperties[] = {
    {"setSize",
     nullptr,
     {D, D, D},
     {"x", "y", "z"},
     &boxSetSize,
     "edges along x, y and z, metres (default 1)",
     {kPositive, kPositive, kPositive}},
    {"setCenter", nullptr, {D, D, D}, {"x", "y", "z"}, &boxSetCenter, "centre in the parent's frame, metres"},
    {"setColor",
     nullptr,
     {F, F, F, F},
     {"r", "g", "b", "a"},
     &boxSetColor,
     "colour, red, green, blue and alpha from 0 to 1 (default white; it multiplies a texture)"},
    {"setTexture",
     nullptr,
     {S, D, B},
     {"name", "repeat", "across"},
     &boxSetTexture,
     "as Terrain's; across true stretches a tile once across the box's width",
     {tcArgRange(), kPositive}},
    {"setSelfLit", nullptr, {B}, {nullptr}, &geometrySetSelfLit, kSetSelfLitText},
    {"setLighting", nullptr, {B}, {nullptr}, &geometrySetLighting, kSetLightingText},
    {"setCullMask", nullptr, {M}, {nullptr}, &setCullMask, kCullMask, {kMask}},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask, kRenderMask, {kMask}},
    {"setIsectMask", nullptr, {M}, {nullptr}, &setIsectMask, kIsectMask, {kMask}},
};

}  // namespace

// Every registration is tried even after one has failed, so one bad class does not keep the others
// out; the return value tells only whether all succeeded.
int registerSceneBindings(tcConfigParser* parser) {
    int result = TB_SUCCESS;
    // Only ever lowers the result: if Channel fails and Box succeeds later, TB_FAILURE stays.
    auto check = [&result](int status) {
        if (status != TB_SUCCESS) result = TB_FAILURE;
    };
    check(addClass(parser, "Window", tgWindow::getStaticClassType(), kWindowProperties,
                   "a window the application opens (headless: a frame buffer) and its channels draw into"));
    // Registered as taChannel, while the callbacks cast to tgChannel and so rely only on what that
    // type offers.
    check(addClass(parser, "Channel", taChannel::getStaticClassType(), kChannelProperties,
                   "a view into a scene, drawn into part of a window; an observer places its eye"));
    check(addClass(parser, "Scene", taScene::getStaticClassType(), kSceneProperties,
                   "the root of a graph that channels show"));
    check(addClass(parser, "Transform", taTransform::getStaticClassType(), kTransformProperties,
                   "a node that places its children: position, heading-pitch-roll and scale"));
    check(addClass(parser, "Terrain", tgTerrain::getStaticClassType(), kTerrainProperties,
                   "a height grid, made from its properties at the end of its entry (or from a height map)"));
    // Uses the same name as the addClass call above, which has to come first. Without this functor
    // the grid properties would be collected in the request and never built into a grid.
    check(parser->setFinishFunctor("Terrain", tcConfigParser::PropertyFunctor(&terrainFinish)));
    check(addClass(parser, "Box", tgBox::getStaticClassType(), kBoxProperties,
                   "a box of geometry: a road, a car body, a lamp"));
    return result;
}

}  // namespace binding
}  // namespace tcu
