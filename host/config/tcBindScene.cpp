// Configuration bindings of the scene side: Window, Channel, Scene,
// Transform, Terrain and Box.

#include <cmath>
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

Status setStrategy(tbBase* o, tcArgValues* v) {
    taPositionable* positionable = as<taPositionable>(o);
    Args a(o, v);
    auto* strategy = as<taPositionable::Strategy>(a.getBase("setStrategy"));
    if (!positionable || (a.ok() && !strategy)) return FAILED;
    // A tether that follows the object it moves would hold it (and be held
    // by it) for ever, and would move nothing.
    auto* tether = dynamic_cast<taStrategyTether*>(strategy);
    if (a.ok() && tether && tether->getTarget() == positionable) a.refuse("setStrategy");
    if (a.ok()) positionable->setStrategy(strategy);
    return OK;
}
Status setStrategyEnable(tbBase* o, tcArgValues* v) {
    taPositionable* positionable = as<taPositionable>(o);
    Args a(o, v);
    const bool enable = a.getBool("setStrategyEnable");
    if (!positionable) return FAILED;
    if (a.ok()) positionable->setStrategyEnable(enable);
    return OK;
}

namespace {

// --- nodes: children and masks ------------------------------------------

Status addChild(tbBase* o, tcArgValues* v) {
    tgNode* node = as<tgNode>(o);
    Args a(o, v);
    tgNode* child = as<tgNode>(a.getBase("addChild"));
    if (!node || !a.ok()) return node ? OK : FAILED;
    // Refused for a child already there or a cycle; the parser says so.
    return child && node->addChild(child, -1, tgNode::CHILD_MASK_DEFAULT) == TB_SUCCESS ? OK : FAILED;
}
Status removeChild(tbBase* o, tcArgValues* v) {
    tgNode* node = as<tgNode>(o);
    Args a(o, v);
    tgNode* child = as<tgNode>(a.getBase("removeChild"));
    if (!node || !a.ok()) return node ? OK : FAILED;
    return child && node->removeChild(child, tgNode::CHILD_MASK_DEFAULT) == TB_SUCCESS ? OK : FAILED;
}

template <void (tgNode::*Setter)(unsigned int, int, bool)>
Status setNodeMask(tbBase* o, tcArgValues* v, const char* name) {
    tgNode* node = as<tgNode>(o);
    Args a(o, v);
    const unsigned int mask = a.getMask32(name);
    if (!node) return FAILED;
    if (a.ok()) (node->*Setter)(mask, tgNode::BITOP_SET, false);
    return OK;
}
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
    static_assert(tgWindow::MAX_EDGE == 8192, "the range below names the bound");
    if (a.ok() && (x <= 0 || x > tgWindow::MAX_EDGE)) a.outOfRange("x", "1 to 8192");
    if (a.ok() && (y <= 0 || y > tgWindow::MAX_EDGE)) a.outOfRange("y", "1 to 8192");
    if (!window) return FAILED;
    if (a.ok()) window->setSize(x, y);
    return OK;
}
Status windowSetSamples(tbBase* o, tcArgValues* v) {
    tgWindow* window = as<tgWindow>(o);
    Args a(o, v);
    const int samples = a.getInt("setSamples");
    if (a.ok() && (samples < 0 || samples > 64)) a.outOfRange("setSamples", "0 to 64");
    if (!window) return FAILED;
    if (a.ok()) window->setSamples(samples);
    return OK;
}
Status windowAddChannel(tbBase* o, tcArgValues* v) {
    tgWindow* window = as<tgWindow>(o);
    Args a(o, v);
    tgChannel* channel = as<tgChannel>(a.getBase("addChannel"));
    if (!window || !a.ok()) return window ? OK : FAILED;
    // Refused for a channel of another window.
    return channel && window->addChannel(channel) == TB_SUCCESS ? OK : FAILED;
}
Status windowRemoveChannel(tbBase* o, tcArgValues* v) {
    tgWindow* window = as<tgWindow>(o);
    Args a(o, v);
    tgChannel* channel = as<tgChannel>(a.getBase("removeChannel"));
    if (!window || !a.ok()) return window ? OK : FAILED;
    return channel && window->removeChannel(channel) == TB_SUCCESS ? OK : FAILED;
}

const Property kWindowProperties[] = {
    {"setSize", nullptr, {I, I}, {"x", "y"}, &windowSetSize},
    {"setSamples", nullptr, {I}, {nullptr}, &windowSetSamples},
    {"addChannel", "tgChannel", {R}, {nullptr}, &windowAddChannel},
    {"removeChannel", "tgChannel", {R}, {nullptr}, &windowRemoveChannel},
};

// --- Channel ------------------------------------------------------------------

Status channelSetDrawArea(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    const double left = a.getDouble("left"), right = a.getDouble("right");
    const double bottom = a.getDouble("bottom"), top = a.getDouble("top");
    // Fractions of the window; an empty or inverted area would draw nothing
    // and give the projection a zero aspect.
    if (a.ok() && !(left >= 0.0 && left < right && right <= 1.0))
        a.outOfRange(left < 0.0 || left >= right ? "left" : "right", "0 to 1, left below right");
    if (a.ok() && !(bottom >= 0.0 && bottom < top && top <= 1.0))
        a.outOfRange(bottom < 0.0 || bottom >= top ? "bottom" : "top", "0 to 1, bottom below top");
    if (!channel) return FAILED;
    if (a.ok()) channel->setDrawArea(left, right, bottom, top);
    return OK;
}
Status channelSetFieldOfView(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    const double h = a.getDouble("h"), vertical = a.getDouble("v");
    // A vertical field of 0 or less follows the aspect of the draw area.
    if (a.ok() && !(h > 0.0 && h < 180.0)) a.outOfRange("h", "above 0 and below 180");
    if (a.ok() && !(vertical < 180.0)) a.outOfRange("v", "below 180");
    if (!channel) return FAILED;
    if (a.ok()) channel->setFieldOfView(h, vertical);
    return OK;
}
Status channelSetNearFar(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
    const double nearPlane = a.getDouble("near"), farPlane = a.getDouble("far");
    if (a.ok() && !(nearPlane > 0.0)) a.outOfRange("near", "above 0");
    if (a.ok() && !(farPlane > nearPlane)) a.outOfRange("far", "beyond near");
    if (!channel) return FAILED;
    if (a.ok()) channel->setNearFar(nearPlane, farPlane);
    return OK;
}
Status channelSetClearColor(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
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
    if (!channel || (a.ok() && !scene)) return FAILED;
    if (a.ok()) channel->setScene(scene);
    return OK;
}
Status channelSetCullMask(tbBase* o, tcArgValues* v) {
    tgChannel* channel = as<tgChannel>(o);
    Args a(o, v);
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

const Property kChannelProperties[] = {
    {"setDrawArea", nullptr, {D, D, D, D}, {"left", "right", "bottom", "top"}, &channelSetDrawArea},
    {"setFieldOfView", nullptr, {D, D}, {"h", "v"}, &channelSetFieldOfView},
    {"setNearFar", nullptr, {D, D}, {"near", "far"}, &channelSetNearFar},
    {"setClearColor", nullptr, {F, F, F, F}, {"r", "g", "b", "a"}, &channelSetClearColor},
    {"setSkip", nullptr, {B}, {nullptr}, &channelSetSkip},
    {"setMultisampleTransparency", nullptr, {I}, {nullptr}, &channelSetMultisampleTransparency},
    {"setScene", "tgNode", {R}, {nullptr}, &channelSetScene},
    {"setCullMask", nullptr, {M}, {nullptr}, &channelSetCullMask},
    {"setRenderMask", nullptr, {M}, {nullptr}, &channelSetRenderMask},
};

// --- Scene --------------------------------------------------------------------

const Property kSceneProperties[] = {
    {"addChild", "tgNode", {R}, {nullptr}, &addChild},
    {"removeChild", "tgNode", {R}, {nullptr}, &removeChild},
    {"setCullMask", nullptr, {M}, {nullptr}, &setCullMask},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask},
    {"setIsectMask", nullptr, {M}, {nullptr}, &setIsectMask},
};

// --- Transform ----------------------------------------------------------------

template <void (taTransform::*Setter)(double, double, double, bool)>
Status setTransformTriple(tbBase* o, tcArgValues* v, const char* n0, const char* n1, const char* n2) {
    taTransform* transform = as<taTransform>(o);
    Args a(o, v);
    const double x = a.getDouble(n0), y = a.getDouble(n1), z = a.getDouble(n2);
    if (!transform) return FAILED;
    if (a.ok()) (transform->*Setter)(x, y, z, false);
    return OK;
}
Status transformSetTranslate(tbBase* o, tcArgValues* v) {
    return setTransformTriple<&taTransform::setTranslate>(o, v, "x", "y", "z");
}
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

const Property kTransformProperties[] = {
    {"addChild", "tgNode", {R}, {nullptr}, &addChild},
    {"removeChild", "tgNode", {R}, {nullptr}, &removeChild},
    {"setTranslate", nullptr, {D, D, D}, {"x", "y", "z"}, &transformSetTranslate},
    {"setRotate", nullptr, {D, D, D}, {"h", "p", "r"}, &transformSetRotate},
    {"setScale", nullptr, {D, D, D}, {"x", "y", "z"}, &transformSetScale},
    {"setStaticEnable", nullptr, {B}, {nullptr}, &transformSetStaticEnable},
    {"setStrategy", "taPositionable::Strategy", {R}, {nullptr}, &setStrategy},
    {"setStrategyEnable", nullptr, {B}, {nullptr}, &setStrategyEnable},
    {"setCullMask", nullptr, {M}, {nullptr}, &setCullMask},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask},
    {"setIsectMask", nullptr, {M}, {nullptr}, &setIsectMask},
};

// --- geometry states (Terrain, Box) -------------------------------------------

// State 0 of a geometry, made when it has none.
tdState* stateOf(tgGeometry* geometry) {
    tdState* state = geometry->getState(0);
    if (!state) {
        geometry->setState(new tdState);
        state = geometry->getState(0);
    }
    return state;
}
Status geometrySetSelfLit(tbBase* o, tcArgValues* v) {
    tgGeometry* geometry = as<tgGeometry>(o);
    Args a(o, v);
    const bool selfLit = a.getBool("setSelfLit");
    if (!geometry) return FAILED;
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
    light.on = lit;
    state->setElement(tdLight::Element::Id, &light);
    return OK;
}

// The folder of the configuration file being applied ("" for none), for
// names relative to it.
std::string currentFolder() {
    const char* current = tcConfigParser::getCurrentFileName();
    const std::string from = current ? current : "";
    const std::size_t slash = from.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? std::string("/") : from.substr(0, slash);
}

// The texture a setTexture names: a generated one, or a PNG file (relative
// to the folder of the file that names it). A repeat that is not a positive
// length is refused. Null when not read or refused; a file that cannot be
// read has been reported by the texture reader.
tdTexture* textureOf(Args& a, double* repeat) {
    const char* name = a.getString("name");
    *repeat = a.getDouble("repeat");
    if (a.ok() && !(*repeat > 0.0 && std::isfinite(*repeat))) a.refuse("repeat");
    if (!a.ok()) return nullptr;
    return tdu::obtainSurfaceTexture(name, currentFolder());
}
Status terrainSetTexture(tbBase* o, tcArgValues* v) {
    tgTerrain* terrain = as<tgTerrain>(o);
    Args a(o, v);
    double repeat = 0.0;
    tdTexture* texture = textureOf(a, &repeat);
    if (!terrain) return FAILED;
    if (!a.ok()) return OK;
    if (!texture) return FAILED;
    terrain->setTexture(texture, repeat);
    return OK;
}
Status boxSetTexture(tbBase* o, tcArgValues* v) {
    tgBox* box = as<tgBox>(o);
    Args a(o, v);
    double repeat = 0.0;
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
    tgTerrain::Parameters parameters;
    std::string heightMap;  // resolved path; empty: from the parameters
    double heightScale = 1.0;

protected:
    ~TerrainRequest() override = default;
};
const char* const kTerrainRequestKey = "tcHostBindings.terrainRequest";

TerrainRequest* requestOf(tgTerrain* terrain) {
    tbUserDataList* list = terrain->getUserDataList();
    if (!list) return nullptr;
    if (auto* request = static_cast<TerrainRequest*>(list->get(kTerrainRequestKey))) return request;
    TerrainRequest* request = new TerrainRequest;
    if (!request) return nullptr;
    list->set(kTerrainRequestKey, request);
    return request;
}

// Reads the arguments and, when all are usable, changes the request.
template <class Change>
Status changeTerrain(tbBase* o, Args& a, Change change) {
    tgTerrain* terrain = as<tgTerrain>(o);
    if (!terrain) return FAILED;
    if (!a.ok()) return OK;
    TerrainRequest* request = requestOf(terrain);
    if (!request) return FAILED;
    change(*request);
    return OK;
}

Status terrainSetSize(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    const double x = a.getDouble("x"), y = a.getDouble("y");
    if (a.ok() && !(x > 0.0)) a.outOfRange("x", "above 0");
    if (a.ok() && !(y > 0.0)) a.outOfRange("y", "above 0");
    return changeTerrain(o, a, [&](TerrainRequest& r) {
        r.parameters.sizeX = x;
        r.parameters.sizeY = y;
    });
}
Status terrainSetResolution(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    const int resolution = a.getInt("setResolution");
    static_assert(tgTerrain::MAX_RESOLUTION == 1024, "the range below names the bound");
    if (a.ok() && (resolution < 1 || resolution > tgTerrain::MAX_RESOLUTION))
        a.outOfRange("setResolution", "1 to 1024");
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
    return changeTerrain(o, a, [&](TerrainRequest& r) { r.parameters.waves.push_back(wave); });
}
Status terrainAddHill(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    tgTerrain::Hill hill;
    hill.x = a.getDouble("x");
    hill.y = a.getDouble("y");
    hill.height = a.getDouble("height");
    hill.radius = a.getDouble("radius");
    if (a.ok() && !(hill.radius > 0.0)) a.outOfRange("radius", "above 0");
    return changeTerrain(o, a, [&](TerrainRequest& r) { r.parameters.hills.push_back(hill); });
}
Status terrainSetHeightMap(tbBase* o, tcArgValues* v) {
    Args a(o, v);
    // A relative name is taken from the folder of the file that names it,
    // as includes are.
    std::string path;
    a.getFileName("file", &path);
    const double scale = a.getDouble("heightScale");
    return changeTerrain(o, a, [&](TerrainRequest& r) {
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
    tbRefPtr<TerrainRequest> request = requestOf(terrain);
    if (terrain->getUserDataList()) terrain->getUserDataList()->remove(kTerrainRequestKey);
    if (!request) return FAILED;
    const tgTerrain::Parameters& p = request->parameters;
    const int result = request->heightMap.empty()
                           ? terrain->setParameters(p)
                           : terrain->setHeightMap(request->heightMap.c_str(), p.sizeX, p.sizeY, request->heightScale);
    return result == TB_SUCCESS ? OK : FAILED;
}

const Property kTerrainProperties[] = {
    {"setSize", nullptr, {D, D}, {"x", "y"}, &terrainSetSize},
    {"setResolution", nullptr, {I}, {nullptr}, &terrainSetResolution},
    {"setBaseHeight", nullptr, {D}, {nullptr}, &terrainSetBaseHeight},
    {"setFlat", nullptr, {B}, {nullptr}, &terrainSetFlat},
    {"addWave", nullptr, {D, D, D, D}, {"amplitude", "wavelengthX", "wavelengthY", "phase"}, &terrainAddWave},
    {"addHill", nullptr, {D, D, D, D}, {"x", "y", "height", "radius"}, &terrainAddHill},
    {"setHeightMap", nullptr, {S, D}, {"file", "heightScale"}, &terrainSetHeightMap},
    {"setTexture", nullptr, {S, D}, {"name", "repeat"}, &terrainSetTexture},
    {"setSelfLit", nullptr, {B}, {nullptr}, &geometrySetSelfLit},
    {"setLighting", nullptr, {B}, {nullptr}, &geometrySetLighting},
    {"setCullMask", nullptr, {M}, {nullptr}, &setCullMask},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask},
    {"setIsectMask", nullptr, {M}, {nullptr}, &setIsectMask},
};

// --- Box ----------------------------------------------------------------------

Status boxSetSize(tbBase* o, tcArgValues* v) {
    tgBox* box = as<tgBox>(o);
    Args a(o, v);
    const double x = a.getDouble("x"), y = a.getDouble("y"), z = a.getDouble("z");
    if (a.ok() && !(x > 0.0)) a.outOfRange("x", "above 0");
    if (a.ok() && !(y > 0.0)) a.outOfRange("y", "above 0");
    if (a.ok() && !(z > 0.0)) a.outOfRange("z", "above 0");
    if (!box) return FAILED;
    if (a.ok()) box->setSize(tbVec3<double>(x, y, z));
    return OK;
}
Status boxSetCenter(tbBase* o, tcArgValues* v) {
    tgBox* box = as<tgBox>(o);
    Args a(o, v);
    const double x = a.getDouble("x"), y = a.getDouble("y"), z = a.getDouble("z");
    if (!box) return FAILED;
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

const Property kBoxProperties[] = {
    {"setSize", nullptr, {D, D, D}, {"x", "y", "z"}, &boxSetSize},
    {"setCenter", nullptr, {D, D, D}, {"x", "y", "z"}, &boxSetCenter},
    {"setColor", nullptr, {F, F, F, F}, {"r", "g", "b", "a"}, &boxSetColor},
    {"setTexture", nullptr, {S, D, B}, {"name", "repeat", "across"}, &boxSetTexture},
    {"setSelfLit", nullptr, {B}, {nullptr}, &geometrySetSelfLit},
    {"setLighting", nullptr, {B}, {nullptr}, &geometrySetLighting},
    {"setCullMask", nullptr, {M}, {nullptr}, &setCullMask},
    {"setRenderMask", nullptr, {M}, {nullptr}, &setRenderMask},
    {"setIsectMask", nullptr, {M}, {nullptr}, &setIsectMask},
};

}  // namespace

int registerSceneBindings(tcConfigParser* parser) {
    int result = TB_SUCCESS;
    auto check = [&result](int status) {
        if (status != TB_SUCCESS) result = TB_FAILURE;
    };
    check(addClass(parser, "Window", tgWindow::getStaticClassType(), kWindowProperties));
    check(addClass(parser, "Channel", taChannel::getStaticClassType(), kChannelProperties));
    check(addClass(parser, "Scene", taScene::getStaticClassType(), kSceneProperties));
    check(addClass(parser, "Transform", taTransform::getStaticClassType(), kTransformProperties));
    check(addClass(parser, "Terrain", tgTerrain::getStaticClassType(), kTerrainProperties));
    check(parser->setFinishFunctor("Terrain", tcConfigParser::PropertyFunctor(&terrainFinish)));
    check(addClass(parser, "Box", tgBox::getStaticClassType(), kBoxProperties));
    return result;
}

}  // namespace binding
}  // namespace tcu
