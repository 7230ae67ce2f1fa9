/*
 * Checks that scenes declared as XML configuration text become the same host objects that plain
 * C++ calls would make, and that bad declarations are reported with file and line while the
 * objects keep sound values. The comparison tests read one large scene through the shared parser,
 * build its twin in code, turn one property of each into text and compare the two texts. The bad
 * input tests feed small broken files to the same parser, search the captured messages for the
 * expected reports and then inspect the objects. The remaining tests cover class registration,
 * default and height map terrain, textures, unopened windows, references to objects made in code,
 * and the callback that runs when an entry is complete. The parser is one shared instance, so the
 * tests clear it afterwards, and names or classes left in it would be seen by later ones.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/app/taChannel.h"
#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/app/taStrategyPath.h"
#include "host/app/taStrategyTether.h"
#include "host/app/taTransform.h"
#include "host/config/tcConfigParser.h"
#include "host/config/tcHostBindings.h"
#include "host/render/tdImage.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/render/tdSurfaceTexture.h"
#include "host/scene/tgBox.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgShapes.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgWindow.h"
#include "support/NotifyCapture.h"

namespace {

// The clone-graph mask files add children with, written out rather than
// taken from tgNode::CHILD_MASK_DEFAULT so that a changed constant shows.
constexpr unsigned int kChildMask = 0xFFFFFFFBu;

// The attribute lets the compiler check the arguments against the format string. It stands on a
// declaration of its own because GCC does not accept it after the parameter list of a definition.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // vsnprintf writes at most 511 characters and the closing null here, and cuts whatever is
    // longer. Texts that can grow, such as child lists and the matrix, are therefore joined from
    // several short calls.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}

// Seventeen significant digits identify a double exactly, so two vectors give the same text only
// when their components are equal to the last bit. A negative zero prints as -0 and so differs
// from 0.
std::string vec(const tbVec3<double>& v) { return format("%.17g %.17g %.17g", v[0], v[1], v[2]); }

// FNV-1a over the bytes of an array, so two geometries compare exactly.
template <class T>
unsigned long long digest(const std::vector<T>& values, unsigned long long h = 1469598103934665603ull) {
    // The hash sees the raw bytes in array order: swapping two vertices or changing the sign of a
    // zero changes the result. An empty array returns the starting value h unchanged.
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    for (std::size_t i = 0; i < values.size() * sizeof(T); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}
// The counts come first so that a mismatch in size can be read directly from a failed comparison.
// The four digests then show which array differs: vertices, normals, colours or indices, in that
// order.
std::string geometryText(const tgGeometry* g) {
    if (!g) return "null";
    return format("%zu vertices %zu indices %llx %llx %llx %llx", g->getVertices().size(), g->getIndices().size(),
                  digest(g->getVertices()), digest(g->getNormals()), digest(g->getColors()), digest(g->getIndices()));
}
// Tells a missing light element ("none") from one that is present and switched off ("off"). The
// lamp relies on this: a setLighting of false has to store an element with the light off, and
// leaving the element out would not match.
std::string stateText(const tgGeometry* g) {
    const tdState* s = g ? g->getState(0) : nullptr;
    if (!s) return "no state";
    const auto* light = static_cast<const tdLight::Element*>(s->getElement(tdLight::Element::Id));
    return format("selfLit %d light %s transparent %d", s->getSelfLit(), light ? (light->on ? "on" : "off") : "none",
                  s->getTransparent());
}
// An absent object reads "null" while an object without a name reads as an empty string, so the
// two cases stay distinct in the compared texts.
std::string name(const tbBase* o) { return o ? o->getNameOrEmpty() : "null"; }
// A positionable is reached through a different base, so the cast crosses over to tbBase to get at
// the name. A null pointer stays null through the cast and reads "null".
std::string name(const taPositionable* p) { return name(dynamic_cast<const tbBase*>(p)); }

// The objects of the test scene, however they were made.
struct World {
    // These are plain pointers that keep nothing alive. The objects belong to the parser or to
    // CodeWorld::holders, and a World must not be read after its owner has let them go.
    tgWindow* window = nullptr;
    taChannel* left = nullptr;
    taChannel* right = nullptr;
    taScene* scene = nullptr;
    tgTerrain* ground = nullptr;
    tgTerrain* hills = nullptr;
    taTransform* car = nullptr;
    tgBox* lamp = nullptr;
    taStrategyPath* route = nullptr;
    taStrategyTether* follow = nullptr;
    taObserver* eye = nullptr;
    taEnv* sky = nullptr;
    taEnvSun* sun = nullptr;
    taEnvMoon* moon = nullptr;
    taEnvCloudLayer* clouds = nullptr;
};

// Entries may name objects declared further down: the window lists channels that follow it, and
// the car names a route and a lamp that come later. The hills stand in no scene and are compared
// on their own. CodeWorld repeats these values by hand, so a change here needs the same change
// there.
const char* const kSceneFile = R"(<config>
  <Window name="main">
    <setSize x="640" y="360"/>
    <setSamples>4</setSamples>
    <addChannel>left</addChannel>
    <addChannel>right</addChannel>
  </Window>
  <Channel name="left">
    <setDrawArea left="0" right="0.5" bottom="0" top="1"/>
    <setFieldOfView h="50" v="-1"/>
    <setNearFar near="0.5" far="5000"/>
    <setClearColor r="0.1" g="0.2" b="0.3" a="1"/>
    <setMultisampleTransparency>1</setMultisampleTransparency>
    <setScene>world</setScene>
  </Channel>
  <Channel name="right">
    <setDrawArea left="0.5" right="1" bottom="0.25" top="1"/>
    <setFieldOfView h="40" v="30"/>
    <setSkip>true</setSkip>
    <setCullMask>0x0F</setCullMask>
    <setScene>world</setScene>
  </Channel>
  <Scene name="world">
    <addChild>ground</addChild>
    <addChild>car</addChild>
  </Scene>
  <Terrain name="ground">
    <setSize x="800" y="600"/>
    <setResolution>32</setResolution>
    <setBaseHeight>2</setBaseHeight>
    <addWave amplitude="3" wavelengthX="200" wavelengthY="0" phase="0.5"/>
    <addHill x="100" y="-50" height="20" radius="60"/>
    <addHill x="-80" y="40" height="-5" radius="30"/>
    <setLighting>true</setLighting>
    <setIsectMask>0x3</setIsectMask>
  </Terrain>
  <Terrain name="hills">
    <setSize x="100" y="50"/>
    <setHeightMap file="maps/heights.png" heightScale="10"/>
  </Terrain>
  <Transform name="car">
    <setTranslate x="10" y="20" z="0.5"/>
    <setRotate h="30" p="2" r="-1"/>
    <setScale x="1" y="2" z="1"/>
    <setStrategy>route</setStrategy>
    <setCullMask>0xF0</setCullMask>
    <setRenderMask>0xF1</setRenderMask>
    <addChild>lamp</addChild>
  </Transform>
  <Box name="lamp">
    <setSize x="0.2" y="0.3" z="0.4"/>
    <setCenter x="0" y="1" z="1.5"/>
    <setColor r="1" g="0.9" b="0.5" a="1"/>
    <setSelfLit>true</setSelfLit>
    <setLighting>false</setLighting>
    <setIsectMask>0</setIsectMask>
  </Box>
  <PathStrategy name="route">
    <addWaypoint x="0" y="0" z="0.5"/>
    <addWaypoint x="100" y="0" z="0.5"/>
    <addWaypoint x="100" y="100" z="0.5"/>
    <setSpeed>15</setSpeed>
    <setLoop>true</setLoop>
  </PathStrategy>
  <TetherStrategy name="follow">
    <setTarget>car</setTarget>
    <setOffset x="0" y="-12" z="4"/>
    <setOrientationOffset h="0" p="-10" r="0"/>
  </TetherStrategy>
  <Observer name="eye">
    <addChannel>left</addChannel>
    <addChannel>right</addChannel>
    <addAttachment>sky</addAttachment>
    <setPosition x="1" y="2" z="3"/>
    <setOrientation h="10" p="-5" r="0"/>
    <setStrategy>follow</setStrategy>
    <setStrategyEnable>false</setStrategyEnable>
  </Observer>
  <Environment name="sky">
    <setTimeOfDay>21.5</setTimeOfDay>
    <setVisibility>8000</setVisibility>
    <setFogEnable>false</setFogEnable>
    <addEffect>sun</addEffect>
    <addEffect>moon</addEffect>
    <addEffect>clouds</addEffect>
  </Environment>
  <Sun name="sun">
    <setMaxElevation>70</setMaxElevation>
    <setColor r="1" g="0.9" b="0.8"/>
  </Sun>
  <Moon name="moon">
    <setPhase>0.5</setPhase>
    <setMaxAmbient>0.05</setMaxAmbient>
    <setRiseTime>19</setRiseTime>
  </Moon>
  <CloudLayer name="clouds">
    <setAltitude>2500</setAltitude>
    <setThickness>300</setThickness>
    <setColor r="0.7" g="0.7" b="0.75"/>
    <setOpacity>0.4</setOpacity>
    <setCenter x="100" y="200"/>
    <setExtent>20000</setExtent>
    <addToScene>world</addToScene>
  </CloudLayer>
</config>
)";

// A private folder with the scene file and its height map (maps/heights.png,
// named relative to the file).
class SceneFolder {
public:
    // mkdtemp replaces the six X characters in place, so it needs a writable copy that ends in a
    // null, which a std::string's constant text is not. If it fails, m_folder stays empty and ok()
    // returns false.
    SceneFolder() {
        std::string pattern = std::string(::testing::TempDir()) + "tcHostBindings-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data())) m_folder = buffer.data();
        ::mkdir((m_folder + "/maps").c_str(), 0755);
        // The image is 5 wide and 4 high so that exchanged rows and columns would show. Pixel i
        // holds i * 12, from 0 up to 19 * 12 = 228, which still fits in a byte and gives each
        // pixel a height of its own.
        tdImage image;
        image.width = 5;
        image.height = 4;
        image.channels = 1;
        for (int i = 0; i < 20; ++i) image.pixels.push_back(static_cast<unsigned char>(i * 12));
        std::string error;
        // The maps folder has to exist before this write. The outcome is kept for ok(), since a
        // constructor has no return value and the tests assert on it before they go on.
        m_heightMapOk = tdu::writePNG(heightMap().c_str(), image, error);
    }
    // rmdir removes only empty folders, so the height map goes before maps, and the written files
    // and maps go before the folder that holds them.
    ~SceneFolder() {
        std::remove(heightMap().c_str());
        ::rmdir((m_folder + "/maps").c_str());
        for (const std::string& f : m_files) std::remove(f.c_str());
        ::rmdir(m_folder.c_str());
    }
    std::string heightMap() const { return m_folder + "/maps/heights.png"; }
    std::string write(const char* fileName, const char* text) {
        std::string path = m_folder + "/" + fileName;
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file. The path returned below can therefore be handed to the parser at
        // once.
        std::ofstream(path) << text;
        // Remembered so that the destructor can delete the file; a file left behind would keep the
        // folder from being removed.
        m_files.push_back(path);
        return path;
    }
    bool ok() const { return !m_folder.empty() && m_heightMapOk; }

private:
    std::string m_folder;
    std::vector<std::string> m_files;
    bool m_heightMapOk = false;
};

// Gives null both when no object has the name and when the object is of another class, so a check
// for null in a test covers the two together.
template <class T>
T* found(const char* objectName) {
    return dynamic_cast<T*>(tcConfigParser::getTheConfigParser()->find(objectName));
}

// A name that is missing or of the wrong class leaves a null in its field. The property readers
// follow these pointers without checking them, so the caller has to check each field first.
World worldFromParser() {
    World w;
    w.window = found<tgWindow>("main");
    w.left = found<taChannel>("left");
    w.right = found<taChannel>("right");
    w.scene = found<taScene>("world");
    w.ground = found<tgTerrain>("ground");
    w.hills = found<tgTerrain>("hills");
    w.car = found<taTransform>("car");
    w.lamp = found<tgBox>("lamp");
    w.route = found<taStrategyPath>("route");
    w.follow = found<taStrategyTether>("follow");
    w.eye = found<taObserver>("eye");
    w.sky = found<taEnv>("sky");
    w.sun = found<taEnvSun>("sun");
    w.moon = found<taEnvMoon>("moon");
    w.clouds = found<taEnvCloudLayer>("clouds");
    return w;
}

// The same scene written in code, as an application would build it.
struct CodeWorld {
    // Each object made by keep() has a reference here, in the order of creation, which the
    // destructor follows backwards.
    std::vector<tbRefPtr<tbBase>> holders;
    World w;

    template <class T>
    T* keep(T* object, const char* objectName) {
        // The names must equal those in the file, because the property texts print the names of
        // scenes, strategies, targets and effects.
        object->setName(objectName);
        holders.push_back(tbRefPtr<tbBase>(object));
        return object;
    }

    // Every object is made before the calls that link them, so the setters below can name any of
    // them. The height map argument is the full path of the same image that the file names
    // relative to its own folder.
    explicit CodeWorld(const std::string& heightMap) {
        w.window = keep(new tgWindow, "main");
        w.left = keep(new taChannel, "left");
        w.right = keep(new taChannel, "right");
        w.scene = keep(new taScene, "world");
        // create() takes the whole shape at once, so size, resolution, waves and hills are
        // gathered first. The file gives the same values one property at a time.
        tgTerrain::Parameters p;
        p.sizeX = 800;
        p.sizeY = 600;
        p.resolution = 32;
        p.baseHeight = 2;
        // The fields follow the order of the addWave arguments: amplitude 3, wavelength 200 in x
        // and 0 in y, phase 0.5. The hills below likewise list x, y, height and radius, and the
        // second has a negative height of -5.
        p.waves.push_back({3, 200, 0, 0.5});
        p.hills.push_back({100, -50, 20, 60});
        p.hills.push_back({-80, 40, -5, 30});
        w.ground = keep(tgTerrain::create(p), "ground");
        tdState* groundState = new tdState;
        // The file's setLighting on the ground is matched by an explicit light element in its
        // state, which stateText reports as "on".
        tdLight::Element light;
        light.on = true;
        groundState->setElement(tdLight::Element::Id, &light);
        w.ground->setState(groundState);
        w.ground->setIsectMask(0x3, tgNode::BITOP_SET, false);
        w.hills = keep(tgTerrain::createFromHeightMap(heightMap.c_str(), 100, 50, 10), "hills");
        w.car = keep(taTransform::create(), "car");
        w.lamp = keep(tgBox::create(), "lamp");
        w.route = keep(taStrategyPath::create(), "route");
        w.follow = keep(taStrategyTether::create(), "follow");
        w.eye = keep(new taObserver, "eye");
        w.sky = keep(new taEnv, "sky");
        w.sun = keep(new taEnvSun, "sun");
        w.moon = keep(new taEnvMoon, "moon");
        w.clouds = keep(new taEnvCloudLayer, "clouds");

        w.window->setSize(640, 360);
        w.window->setSamples(4);
        w.window->addChannel(w.left);
        w.window->addChannel(w.right);
        w.left->setDrawArea(0, 0.5, 0, 1);
        // The vertical angle of -1 is passed on as the file gives it. channelText compares the
        // resulting frustum, so whatever is derived from this value has to agree in the two
        // worlds.
        w.left->setFieldOfView(50, -1);
        w.left->setNearFar(0.5, 5000);
        w.left->setClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        w.left->setMultisampleTransparency(1);
        w.left->setScene(w.scene);
        w.right->setDrawArea(0.5, 1, 0.25, 1);
        w.right->setFieldOfView(40, 30);
        w.right->setSkip(true);
        w.right->setCullMask(0x0F);
        w.right->setScene(w.scene);
        // The order of these calls matters, since childrenText lists children by index: ground
        // first, then car, and the cloud sheet at the end of the constructor.
        w.scene->addChild(w.ground, -1, kChildMask);
        w.scene->addChild(w.car, -1, kChildMask);
        w.car->setTranslate(10, 20, 0.5, false);
        w.car->setRotate(30, 2, -1, false);
        w.car->setScale(1, 2, 1, false);
        w.car->setStrategy(w.route);
        w.car->setCullMask(0xF0, tgNode::BITOP_SET, false);
        w.car->setRenderMask(0xF1, tgNode::BITOP_SET, false);
        w.car->addChild(w.lamp, -1, kChildMask);
        w.lamp->setSize(tbVec3<double>(0.2, 0.3, 0.4));
        w.lamp->setCenter(tbVec3<double>(0, 1, 1.5));
        w.lamp->setColor(1.0f, 0.9f, 0.5f, 1.0f);
        tdState* lampState = new tdState;
        lampState->setSelfLit(true);
        // Switched off explicitly instead of leaving the element out, because stateText tells
        // "off" from "none".
        light.on = false;
        lampState->setElement(tdLight::Element::Id, &light);
        w.lamp->setState(lampState);
        w.lamp->setIsectMask(0, tgNode::BITOP_SET, false);
        w.route->addWaypoint(tbVec3<double>(0, 0, 0.5));
        w.route->addWaypoint(tbVec3<double>(100, 0, 0.5));
        w.route->addWaypoint(tbVec3<double>(100, 100, 0.5));
        w.route->setSpeed(15);
        w.route->setLoop(true);
        w.follow->setTarget(w.car);
        w.follow->setOffset(tbVec3<double>(0, -12, 4));
        w.follow->setOrientationOffset(tbVec3<double>(0, -10, 0));
        w.eye->addChannel(w.left);
        w.eye->addChannel(w.right);
        w.eye->addAttachment(w.sky);
        w.eye->setPosition(1, 2, 3);
        w.eye->setOrientation(10, -5, 0);
        w.eye->setStrategy(w.follow);
        // The strategy stays assigned but disabled. The observer's text prints both the strategy's
        // name and the flag, so a file reader that dropped the strategy instead would show up.
        w.eye->setStrategyEnable(false);
        w.sky->setTimeOfDay(21.5);
        w.sky->setVisibility(8000);
        w.sky->setFogEnable(false);
        w.sky->addEffect(w.sun);
        w.sky->addEffect(w.moon);
        w.sky->addEffect(w.clouds);
        w.sun->setMaxElevation(70);
        w.sun->setColor(1.0f, 0.9f, 0.8f);
        w.moon->setPhase(0.5f);
        w.moon->setMaxAmbient(0.05f);
        w.moon->setRiseTime(19);
        w.clouds->setAltitude(2500);
        w.clouds->setThickness(300);
        w.clouds->setColor(0.7f, 0.7f, 0.75f);
        w.clouds->setOpacity(0.4f);
        w.clouds->setCenter(100, 200);
        w.clouds->setExtent(20000);
        // Counterpart of the file's addToScene. The CloudLayer entry comes last in the file, so
        // its sheet follows the ground and the car there as well.
        w.scene->addChild(w.clouds->getGeometry(), -1, kChildMask);
    }
    ~CodeWorld() {
        // The channels let go of the scene while the scene and the channels are still held. The
        // loop below then empties the vector from the back, because a vector's own destructor
        // promises no order for its elements.
        w.left->setScene(nullptr);
        w.right->setScene(nullptr);
        // Objects that refer to one another are released last made first.
        while (!holders.empty()) holders.pop_back();
    }
};

// One property of the scene, read the same way from either world.
struct PropertyCase {
    // Also becomes part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Returns text instead of a bool so that a failed comparison prints both values side by side.
    // The same reader serves both worlds, so a difference can come only from the objects.
    std::function<std::string(const World&)> read;
};

// Test names say which case failed; the parameter needs no byte dump.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

// The frustum is printed to 17 digits because it is the computed outcome of the field of view, and
// both worlds have to reach the same bits. Plain settings are printed with %g, which keeps six
// significant digits.
std::string channelText(const taChannel* c) {
    double l, r, b, t, fl, fr, fb, ft;
    c->getDrawArea(&l, &r, &b, &t);
    c->getFrustum(&fl, &fr, &fb, &ft);
    float cr, cg, cb, ca;
    c->getClearColor(&cr, &cg, &cb, &ca);
    return format(
        "area %g %g %g %g frustum %.17g %.17g %.17g %.17g near %g far %g clear %g %g %g %g skip %d ms %d "
        "cull %x render %x scene %s window %s",
        l, r, b, t, fl, fr, fb, ft, c->getNear(), c->getFar(), cr, cg, cb, ca, c->getSkip(),
        c->getMultisampleTransparency(), c->getCullMask(), c->getRenderMask(), name(c->getScene()).c_str(),
        name(c->getWindow()).c_str());
}

// Writes each child as name:mask in index order, so a wrong order, a missing child and a wrong
// clone-graph mask each change the text. A null child is written out instead of being skipped.
std::string childrenText(const tgNode* n) {
    std::string text;
    for (int i = 0; i < n->getNumChildren(); ++i)
        text += format("%s:%x ", n->getChild(i) ? n->getChild(i)->getNameOrEmpty() : "null", n->getChildMask(i));
    return text;
}

std::string masksText(const tgNode* n) {
    return format("cull %x render %x isect %x", n->getCullMask(), n->getRenderMask(), n->getIsectMask());
}

// Serves the sun and the moon alike through their common base. The environment's name at the end
// shows whether addEffect also linked the light back to its environment.
std::string lightText(const taEnvLight* l) {
    float r, g, b;
    l->getColor(&r, &g, &b);
    return format("elevation %g rise %g ambient %g diffuse %g colour %g %g %g env %s", l->getMaxElevation(),
                  l->getRiseTime(), l->getMaxAmbient(), l->getMaxDiffuse(), r, g, b, name(l->getEnv()).c_str());
}

// Each entry becomes a test of its own, which reads the whole scene again and compares one
// property. A new entry needs only a name and a reader; the setter it covers has to be present in
// both kSceneFile and CodeWorld.
const PropertyCase kPropertyCases[] = {
    {"WindowSizeSamplesAndChannels",
     [](const World& w) {
         // The open flag is part of the text because neither world opens its window: declaring a
         // window must leave it as closed as constructing one does.
         std::string text = format("%d x %d samples %d open %d:", w.window->getWidth(), w.window->getHeight(),
                                   w.window->getSamples(), w.window->isOpen());
         for (int i = 0; i < w.window->getNumChannels(); ++i) text += " " + name(w.window->getChannel(i));
         return text;
     }},
    {"LeftChannel", [](const World& w) { return channelText(w.left); }},
    {"RightChannel", [](const World& w) { return channelText(w.right); }},
    {"SceneChildren", [](const World& w) { return childrenText(w.scene) + masksText(w.scene); }},
    {"GroundGeometry",
     [](const World& w) {
         // The digests compare the vertices bit by bit, so a lost wave or hill shows here. The
         // grid counts and sizes are added in readable form to help find the cause of a mismatch.
         return geometryText(w.ground) + format(" %d x %d, %g x %g", w.ground->getColumns(), w.ground->getRows(),
                                                w.ground->getSizeX(), w.ground->getSizeY());
     }},
    {"GroundStateAndMasks", [](const World& w) { return stateText(w.ground) + " " + masksText(w.ground); }},
    {"HeightMapTerrain",
     [](const World& w) {
         return geometryText(w.hills) +
                format(" %d x %d %s", w.hills->getColumns(), w.hills->getRows(), stateText(w.hills).c_str());
     }},
    {"CarPlacement",
     [](const World& w) {
         tbVec3<double> position, orientation;
         // Position, rotation and scale are compared as set, and the 16 matrix entries as
         // computed, so a rotation applied in another order would be caught as well. No frame runs
         // in this test, so the route has not moved the car.
         w.car->getPosition(&position, &orientation);
         std::string text = vec(position) + " / " + vec(orientation) + " / " + vec(w.car->getScale()) + " matrix";
         for (int i = 0; i < 16; ++i) text += format(" %.17g", w.car->getMatrixAffine()[i]);
         return text;
     }},
    {"CarChildrenMasksAndStrategy",
     [](const World& w) {
         return childrenText(w.car) + masksText(w.car) +
                format(" strategy %s enabled %d static %d", name(w.car->getStrategy()).c_str(),
                       w.car->getStrategyEnable(), w.car->getStaticEnable());
     }},
    {"LampBox",
     [](const World& w) {
         float rgba[4];
         w.lamp->getColor(rgba);
         return geometryText(w.lamp) + " " + vec(w.lamp->getCenter()) + " " + vec(w.lamp->getSize()) +
                format(" %g %g %g %g", rgba[0], rgba[1], rgba[2], rgba[3]) + " " + masksText(w.lamp);
     }},
    {"LampSelfLitUnlit", [](const World& w) { return stateText(w.lamp); }},
    {"Route",
     [](const World& w) {
         // The samples are distances along the route. The two declared legs are 100 long each, so
         // 0 is the first waypoint, 50 and 150 fall halfway along the legs, and 250 lies past the
         // last waypoint, where the loop setting matters.
         tbVec3<double> p, d;
         std::string text = format("%d points speed %g loop %d length %.17g:", w.route->getNumWaypoints(),
                                   w.route->getSpeed(), w.route->getLoop(), w.route->getLength());
         for (double s : {0.0, 50.0, 150.0, 250.0}) {
             w.route->evaluate(s, &p, &d);
             text += " " + vec(p);
         }
         return text;
     }},
    {"Tether",
     [](const World& w) {
         // The target is read back as a positionable, so the name() overload that casts across to
         // tbBase is the one that prints it.
         return "target " + name(w.follow->getTarget()) + " " + vec(w.follow->getOffset()) + " " +
                vec(w.follow->getOrientationOffset());
     }},
    {"ObserverChannelsAttachmentsPlacement",
     [](const World& w) {
         // Channels and attachments go into one list in the order they were added. The placement
         // after it is the one set directly, since the follow strategy is disabled.
         std::string text;
         for (auto it = w.eye->begin_channel(); it != w.eye->end_channel(); ++it) text += name(*it) + " ";
         for (auto it = w.eye->begin_attachment(); it != w.eye->end_attachment(); ++it) text += name(*it) + " ";
         tbVec3<double> position, orientation;
         w.eye->getPosition(&position, &orientation);
         return text + vec(position) + " " + vec(orientation) +
                format(" strategy %s enabled %d", name(w.eye->getStrategy()).c_str(), w.eye->getStrategyEnable());
     }},
    {"Environment",
     [](const World& w) {
         // Nine significant digits are enough to tell any two floats apart, so the fog density
         // derived from the visibility is compared closely. The last part looks the environment up
         // from the eye, which tests the link made by addAttachment.
         std::string text =
             format("time %g visibility %g fog %d density %.9g:", w.sky->getTimeOfDay(), w.sky->getVisibility(),
                    w.sky->getFogEnable(), taEnv::getFogDensityForVisibility(w.sky->getVisibility()));
         for (auto it = w.sky->begin_envfx(); it != w.sky->end_envfx(); ++it) text += " " + name(*it);
         return text + " for eye " + name(taEnv::findForObserver(w.eye));
     }},
    {"Sun", [](const World& w) { return lightText(w.sun); }},
    {"Moon", [](const World& w) { return lightText(w.moon) + format(" phase %g", w.moon->getPhase()); }},
    {"CloudLayer",
     [](const World& w) {
         float r, g, b;
         w.clouds->getColor(&r, &g, &b);
         // The sheet is the node that hangs in the scene, not the layer itself. Its parent count
         // shows whether addToScene attached it as often as the single addChild in CodeWorld does.
         const tgGeometry* sheet = w.clouds->getGeometry();
         return format("altitude %g thickness %g colour %g %g %g opacity %g extent %g ", w.clouds->getAltitude(),
                       w.clouds->getThickness(), r, g, b, w.clouds->getOpacity(), w.clouds->getExtent()) +
                geometryText(sheet) + format(" parents %d", sheet->getNumParents());
     }},
};

class tcHostBindingsSceneTest : public ::testing::TestWithParam<PropertyCase> {
protected:
    // Runs after the test body, so the objects made in code are gone and the names mean the file's
    // objects again. The channels drop the scene before the parser is cleared, because clearing
    // takes away the names used to find them. A read that failed leaves nulls, hence the check.
    void TearDown() override {
        for (const char* channel : {"left", "right"})
            if (auto* c = found<taChannel>(channel)) c->setScene(nullptr);
        tcConfigParser::getTheConfigParser()->clear();
        tgCloneGraph::instance()->process();
    }
};

TEST_P(tcHostBindingsSceneTest, FileBuildsWhatCodeBuilds) {
    // Declared first so that it is destroyed last: the height map has to stay on disk while the
    // file is read and while CodeWorld loads the same image.
    SceneFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.write("scene.xml", kSceneFile);
    NotifyCapture capture(5);
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    ASSERT_EQ(parser->readFile(path.c_str()), 1);
    // A captured message is a failure even when the read succeeds, so the scene has to be read
    // without a single complaint. The message text is passed on to show which property was
    // refused.
    for (const auto& m : capture.messages()) ADD_FAILURE() << m.text;
    EXPECT_EQ(parser->getErrorCount(), 0);
    // Taken before CodeWorld is built, because that creates a second set of objects with the same
    // names.
    const World fromFile = worldFromParser();
    // Checks all fifteen pointers up front, since the readers and CodeWorld's comparison partner
    // are used below without further tests for null.
    ASSERT_TRUE(fromFile.window && fromFile.left && fromFile.right && fromFile.scene && fromFile.ground &&
                fromFile.hills && fromFile.car && fromFile.lamp && fromFile.route && fromFile.follow && fromFile.eye &&
                fromFile.sky && fromFile.sun && fromFile.moon && fromFile.clouds);
    CodeWorld code(folder.heightMap());
    EXPECT_EQ(GetParam().read(fromFile), GetParam().read(code.w));
}

// The generator uses the case's own name, so a failure reads as the property that differs instead
// of as an index.
INSTANTIATE_TEST_SUITE_P(Properties, tcHostBindingsSceneTest, ::testing::ValuesIn(kPropertyCases),
                         [](const ::testing::TestParamInfo<PropertyCase>& info) { return info.param.name; });

// --- bad input ------------------------------------------------------------------

struct BadInputCase {
    const char* name;
    const char* text;  // a whole file; "bad.xml" in messages
    // Parts that messages must contain, each with the line that must be named.
    std::vector<std::pair<int, const char*>> reports;
    // What the objects look like afterwards ("" when the check passes).
    std::function<std::string()> check;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

// Returns an empty string when the condition holds and otherwise the phrase, so that a comparison
// with "" prints what was expected of the objects.
std::string expect(bool condition, const char* what) { return condition ? std::string() : std::string(what); }

// Each case pairs a broken text with the reports it must cause and a look at the objects
// afterwards. The checks test pointers first and rely on && stopping there, so an object that was
// not made fails the check without being followed.
const BadInputCase kBadInputCases[] = {
    {"UnreadableNumberSkipsTheCall",
     "<config>\n<Window name=\"w\">\n<setSize x=\"wide\" y=\"100\"/>\n</Window>\n</config>\n",
     {{3, "'wide' is not a valid int"}, {3, "tgWindow: cannot read the argument 'x'"}},
     [] {
         // 640 by 480 is the size of a window that was never sized. The height of 100 could be
         // read, yet it must not be applied, because one unreadable argument drops the whole call.
         auto* w = found<tgWindow>("w");
         return expect(w && w->getWidth() == 640 && w->getHeight() == 480, "window keeps its size");
     }},
    {"MissingArgumentsAreNamed",
     "<config>\n<Transform name=\"t\">\n<setTranslate x=\"4\"/>\n</Transform>\n</config>\n",
     {{3, "taTransform: cannot read the argument 'y'"}, {3, "taTransform: cannot read the argument 'z'"}},
     [] {
         // Starts at 9 so that a getPosition that wrote nothing could not pass for the origin. The
         // x of 4 is valid but stays unused, since y and z are missing, and each missing argument
         // gets a report of its own.
         tbVec3<double> p(9, 9, 9);
         auto* t = found<taTransform>("t");
         if (t) t->getPosition(&p, nullptr);
         return expect(t && p == tbVec3<double>(0, 0, 0), "transform stays at the origin");
     }},
    {"ChildThatDoesNotExist",
     "<config>\n<Scene name=\"s\">\n<addChild>nothing</addChild>\n</Scene>\n</config>\n",
     {{3, "'addChild' refers to 'nothing', which does not exist"}, {3, "taScene: cannot read the argument"}},
     [] {
         // One bad reference gives two reports on the same line: the first names the object that
         // was not found, the second the class whose argument could not be read.
         auto* s = found<taScene>("s");
         return expect(s && s->getNumChildren() == 0, "scene has no child");
     }},
    {"ChildOfTheWrongClass",
     "<config>\n<Scene name=\"s\">\n<addChild>env</addChild>\n</Scene>\n<Environment name=\"env\"/>\n</config>\n",
     {{3, "'addChild' refers to 'env', a taEnv, which is not a tgNode"}},
     [] {
         // The environment is declared after the scene that names it, so the name does resolve.
         // What is refused is its class, and the report says so instead of calling the object
         // missing.
         auto* s = found<taScene>("s");
         return expect(s && s->getNumChildren() == 0, "scene has no child");
     }},
    {"StrategyOfTheWrongClass",
     "<config>\n<Observer name=\"o\">\n<setStrategy>b</setStrategy>\n</Observer>\n<Box name=\"b\"/>\n</config>\n",
     {{3, "which is not a taPositionable::Strategy"}},
     [] {
         auto* o = found<taObserver>("o");
         return expect(o && !o->getStrategy(), "observer has no strategy");
     }},
    {"TetherToSomethingThatCannotBePlaced",
     "<config>\n<TetherStrategy name=\"t\">\n<setTarget>env</setTarget>\n</TetherStrategy>\n"
     "<Environment name=\"env\"/>\n</config>\n",
     {{3, "taStrategyTether: cannot read the argument 'setTarget'"}},
     [] {
         // A tether can follow only something that has a placement, and an environment has none,
         // so the argument is refused while it is being read and the target stays null.
         auto* t = found<taStrategyTether>("t");
         return expect(t && !t->getTarget(), "tether has no target");
     }},
    {"TetherThatWouldFollowWhatItMoves",
     "<config>\n<Observer name=\"o\">\n<setStrategy>t</setStrategy>\n</Observer>\n<TetherStrategy name=\"t\">\n"
     "<setTarget>o</setTarget>\n</TetherStrategy>\n<TetherStrategy name=\"u\">\n<setTarget>x</setTarget>\n"
     "</TetherStrategy>\n<Transform name=\"x\">\n<setStrategy>u</setStrategy>\n</Transform>\n</config>\n",
     {{6, "taStrategyTether: cannot read the argument 'setTarget'"},
      {12, "taTransform: cannot read the argument 'setStrategy'"}},
     [] {
         auto* o = found<taObserver>("o");
         auto* t = found<taStrategyTether>("t");
         auto* x = found<taTransform>("x");
         auto* u = found<taStrategyTether>("u");
         return expect(
             o && t && x && u && o->getStrategy() == t && !t->getTarget() && u->getTarget() == x && !x->getStrategy(),
             "no tether follows what it moves");
     }},
    {"NearPlaneAtTheEye",
     "<config>\n<Channel name=\"c\">\n<setNearFar near=\"0\" far=\"100\"/>\n<setNearFar near=\"5\" far=\"2\"/>\n"
     "</Channel>\n</config>\n",
     {{3, "taChannel: the argument 'near' is out of range (above 0)"},
      {4, "taChannel: the argument 'far' is out of range (beyond near)"}},
     [] {
         // The defaults are 1 and 10000. The second call has a valid near of 5 but a far of 2, and
         // near must still read 1 afterwards, which shows that a refused pair is not half applied.
         auto* c = found<taChannel>("c");
         return expect(c && c->getNear() == 1.0 && c->getFar() == 10000.0, "channel keeps near and far");
     }},
    {"InvertedDrawArea",
     "<config>\n<Channel name=\"c\">\n<setDrawArea left=\"0.6\" right=\"0.4\" bottom=\"0\" top=\"1\"/>\n"
     "</Channel>\n</config>\n",
     {{3, "taChannel: the argument 'left' is out of range (0 to 1, left below right)"}},
     [] {
         // Starting from -1 makes the check fail if the channel does not exist or nothing is
         // written. The untouched draw area runs from 0 to 1, so neither 0.6 nor 0.4 may be found
         // here.
         double l = -1, r = -1;
         auto* c = found<taChannel>("c");
         if (c) c->getDrawArea(&l, &r, nullptr, nullptr);
         return expect(l == 0.0 && r == 1.0, "channel keeps its draw area");
     }},
    {"MaskWiderThan32Bits",
     "<config>\n<Box name=\"b\">\n<setIsectMask>0x1FFFFFFFF</setIsectMask>\n</Box>\n</config>\n",
     {{3, "tgBox: the argument 'setIsectMask' is out of range (at most 32 bits)"}},
     [] {
         // The value needs 33 bits. Its low 32 bits are 0xFFFFFFFF, the same as the default mask,
         // so it is the report rather than the mask that shows the call was refused.
         auto* b = found<tgBox>("b");
         return expect(b && b->getIsectMask() == 0xFFFFFFFFu, "box keeps its mask");
     }},
    {"TerrainResolutionOutOfRangeKeepsTheDefault",
     "<config>\n<Terrain name=\"t\">\n<setResolution>0</setResolution>\n<setSize x=\"-1\" y=\"5\"/>\n"
     "</Terrain>\n</config>\n",
     {{3, "tgTerrain: the argument 'setResolution' is out of range (1 to 1024)"},
      {4, "tgTerrain: the argument 'x' is out of range (above 0)"}},
     [] {
         // Refused properties do not stop the terrain from being built: it gets 65 columns and a
         // size of 1000, as it would with no properties at all.
         auto* t = found<tgTerrain>("t");
         return expect(t && t->getColumns() == 65 && t->getSizeX() == 1000.0, "terrain built from the defaults");
     }},
    // Sizes that used to end the program with an uncaught bad_alloc.
    {"TerrainResolutionBeyondTheVertexBudget",
     "<config>\n<Terrain name=\"t\">\n<setResolution>4096</setResolution>\n</Terrain>\n</config>\n",
     {{3, "tgTerrain: the argument 'setResolution' is out of range (1 to 1024)"}},
     [] {
         auto* t = found<tgTerrain>("t");
         return expect(t && t->getColumns() == 65, "terrain built from the defaults");
     }},
    {"WindowEdgeBeyondTheLimit",
     "<config>\n<Window name=\"w\">\n<setSize x=\"100000\" y=\"100000\"/>\n<setSize x=\"8192\" y=\"8193\"/>\n"
     "</Window>\n</config>\n",
     {{3, "tgWindow: the argument 'x' is out of range (1 to 8192)"},
      {4, "tgWindow: the argument 'y' is out of range (1 to 8192)"}},
     [] {
         // The second call sits on the border: 8192 is accepted for x while 8193 is refused for y.
         // The width has to stay 640 even so, because the two are applied together or not at all.
         auto* w = found<tgWindow>("w");
         return expect(w && w->getWidth() == 640 && w->getHeight() == 480, "window keeps its size");
     }},
    {"MissingHeightMapLeavesTheTerrainEmpty",
     "<config>\n<Terrain name=\"t\">\n<setHeightMap file=\"/nonexistent/h.png\" heightScale=\"3\"/>\n"
     "</Terrain>\n</config>\n",
     {{2, "<Terrain> 't' could not be completed"}},
     [] {
         auto* t = found<tgTerrain>("t");
         return expect(t && t->getColumns() == 0 && t->getVertices().empty(), "terrain is empty");
     }},
    {"TextureWithABadRepeatAMissingFileOrNoAcross",
     "<config>\n<Terrain name=\"t\">\n<setTexture name=\"grass\" repeat=\"0\"/>\n"
     "<setTexture name=\"/nonexistent/g.png\" repeat=\"4\"/>\n</Terrain>\n<Box name=\"b\">\n"
     "<setTexture name=\"road\" repeat=\"12\"/>\n</Box>\n</config>\n",
     {{3, "tgTerrain: the argument 'repeat' is out of range (above 0)"},
      {4, "'setTexture' of 't' failed"},
      {7, "tgBox: cannot read the argument 'across'"}},
     [] {
         // Three ways to fail: a repeat of 0 is out of range, a file that cannot be loaded makes
         // the call itself fail, and the box lacks the argument across, which it requires. In each
         // case neither a texture nor texture coordinates may be left behind.
         auto* t = found<tgTerrain>("t");
         auto* b = found<tgBox>("b");
         return expect(t && b && !t->getStateTexture() && t->getTexCoords().empty() && !b->getStateTexture(),
                       "nothing textured");
     }},
    {"ChannelOfAnotherWindow",
     "<config>\n<Window name=\"a\"><addChannel>c</addChannel></Window>\n<Window name=\"b\">\n"
     "<addChannel>c</addChannel>\n</Window>\n<Channel name=\"c\"/>\n</config>\n",
     {{4, "'addChannel' of 'b' failed"}},
     [] {
         auto* a = found<tgWindow>("a");
         auto* b = found<tgWindow>("b");
         return expect(a && b && a->getNumChannels() == 1 && b->getNumChannels() == 0, "channel stays in a");
     }},
    {"ChildCycle",
     "<config>\n<Transform name=\"a\"><addChild>b</addChild></Transform>\n<Transform name=\"b\">\n"
     "<addChild>a</addChild>\n</Transform>\n</config>\n",
     {{4, "'addChild' of 'b' failed"}},
     [] {
         auto* b = found<taTransform>("b");
         return expect(b && b->getNumChildren() == 0, "no cycle");
     }},
    {"EffectOfAnotherEnvironment",
     "<config>\n<Environment name=\"a\"><addEffect>sun</addEffect></Environment>\n<Environment name=\"b\">\n"
     "<addEffect>sun</addEffect>\n</Environment>\n<Sun name=\"sun\"/>\n</config>\n",
     {{4, "'addEffect' of 'b' failed"}},
     [] {
         // An effect belongs to one environment at a time. The sun's own link is checked too, so
         // that a refused call cannot leave it listed in a but pointing at b.
         auto* b = found<taEnv>("b");
         auto* sun = found<taEnvSun>("sun");
         return expect(b && sun && b->size_envfx() == 0 && sun->getEnv() == found<taEnv>("a"), "sun stays in a");
     }},
    {"ObserverAttachedToItself",
     "<config>\n<Observer name=\"o\">\n<addAttachment>o</addAttachment>\n</Observer>\n</config>\n",
     {{3, "taObserver: cannot read the argument 'addAttachment'"}},
     [] {
         auto* o = found<taObserver>("o");
         return expect(o && o->size_attachment() == 0, "no attachment");
     }},
    {"NegativeSpeedAndVisibility",
     "<config>\n<PathStrategy name=\"p\">\n<setSpeed>-3</setSpeed>\n</PathStrategy>\n<Environment name=\"e\">\n"
     "<setVisibility>0</setVisibility>\n</Environment>\n</config>\n",
     {{3, "taStrategyPath: the argument 'setSpeed' is out of range (0 or more)"},
      {6, "taEnv: the argument 'setVisibility' is out of range (above 0)"}},
     [] {
         // The two limits differ: a speed of 0 would be accepted, while a visibility has to be
         // above 0. The defaults that remain are 10 and 20000.
         auto* p = found<taStrategyPath>("p");
         auto* e = found<taEnv>("e");
         return expect(p && e && p->getSpeed() == 10.0 && e->getVisibility() == 20000.0, "defaults kept");
     }},
};

class tcHostBindingsBadInputTest : public ::testing::TestWithParam<BadInputCase> {
protected:
    // The cases reuse short names such as t, w and b, so what one case made must be gone before
    // the next looks its own objects up.
    void TearDown() override { tcConfigParser::getTheConfigParser()->clear(); }
};

TEST_P(tcHostBindingsBadInputTest, ReportsFileAndLineAndKeepsObjectsSound) {
    const BadInputCase& c = GetParam();
    NotifyCapture capture(0);
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    // Returns 1 although the text has errors: a bad property costs only its own call, and the rest
    // of the file is still read.
    EXPECT_EQ(parser->readString(c.text, "bad.xml"), 1);
    for (const auto& report : c.reports) {
        // Gives a prefix such as "bad.xml:3: ". The search below calls rfind from position 0,
        // which can match only at the start of a message, so a file and line mentioned further on
        // do not count. The level has to be 5 as well.
        const std::string where = format("bad.xml:%d: ", report.first);
        bool seen = false;
        for (const auto& m : capture.messages())
            if (m.text.rfind(where, 0) == 0 && m.text.find(report.second) != std::string::npos && m.level == 5)
                seen = true;
        EXPECT_TRUE(seen) << "no report '" << where << "..." << report.second << "'";
    }
    // At least, not exactly, because one bad property can cause more reports than a case lists.
    // The cast keeps the comparison between signed numbers.
    EXPECT_GE(parser->getErrorCount(), int(c.reports.size()));
    EXPECT_EQ(c.check(), "");
}

// Uses the case names for the test names, so the table's first field must be unique here too.
INSTANTIATE_TEST_SUITE_P(Cases, tcHostBindingsBadInputTest, ::testing::ValuesIn(kBadInputCases),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

// --- registration ---------------------------------------------------------------

TEST(tcHostBindingsTest, ParserKnowsTheHostClassesFromItsFirstUse) {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    // Pairs each element name used in files with the class it must stand for. Nothing in this test
    // registers them, so they have to be known as soon as the parser is obtained.
    const std::pair<const char*, tbClassType*> classes[] = {
        {"Window", tgWindow::getStaticClassType()},
        {"Channel", taChannel::getStaticClassType()},
        {"Observer", taObserver::getStaticClassType()},
        {"Scene", taScene::getStaticClassType()},
        {"Transform", taTransform::getStaticClassType()},
        {"Terrain", tgTerrain::getStaticClassType()},
        {"Box", tgBox::getStaticClassType()},
        {"Environment", taEnv::getStaticClassType()},
        {"Sun", taEnvSun::getStaticClassType()},
        {"Moon", taEnvMoon::getStaticClassType()},
        {"CloudLayer", taEnvCloudLayer::getStaticClassType()},
        {"PathStrategy", taStrategyPath::getStaticClassType()},
        {"TetherStrategy", taStrategyTether::getStaticClassType()},
    };
    for (const auto& c : classes) {
        EXPECT_EQ(parser->getConfigurableClassType(c.first), c.second) << c.first;
        // Every one can be made by name, as an instance of its own class.
        ASSERT_TRUE(c.second->isCreatable()) << c.first;
        // The reference pointer releases each object at the end of its turn in the loop. Comparing
        // the exact class type below catches a class that would hand out an instance of its base.
        tbRefPtr<tbBase> object = c.second->create();
        ASSERT_TRUE(object) << c.first;
        EXPECT_EQ(object->getClassType(), c.second) << c.first;
    }
}

TEST(tcHostBindingsTest, RegisteringAgainRestoresTheBindingsAndReadsTheSame) {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    // Takes one built-in class away so that the next call has something to restore. The call after
    // that finds everything in place and must succeed just the same.
    ASSERT_EQ(parser->removeConfigurableClass("Box"), 1);
    EXPECT_EQ(tcHostBindings::registerAll(), 1);
    EXPECT_EQ(tcHostBindings::registerAll(), 1);
    // Checks a property and not only the class, since removing a class and adding it back without
    // its properties would leave Box unable to read anything.
    EXPECT_TRUE(parser->hasProp("Box", "setSelfLit"));
    NotifyCapture capture(5);
    ASSERT_EQ(parser->readString("<config><Box name=\"b\"><setSize x=\"2\" y=\"2\" z=\"2\"/></Box></config>", "b.xml"),
              1);
    EXPECT_EQ(parser->getErrorCount(), 0);
    auto* box = found<tgBox>("b");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->getSize(), tbVec3<double>(2, 2, 2));
    // 24 vertices, 12 triangles, as makeBox gives.
    EXPECT_EQ(box->getVertices().size(), 24u);
    EXPECT_EQ(box->getIndices().size(), 36u);
    parser->clear();
}

TEST(tcHostBindingsTest, TerrainEntryWithoutPropertiesGetsTheDefaultGrid) {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    ASSERT_EQ(parser->readString("<config><Terrain name=\"t\"/></config>", "t.xml"), 1);
    auto* t = found<tgTerrain>("t");
    ASSERT_TRUE(t);
    // A terrain entry is built when it is complete, so it needs a grid even if no property ever
    // asked for one. The reference comes from default parameters and has to match it byte by byte.
    tbRefPtr<tgTerrain> reference = tgTerrain::create(tgTerrain::Parameters());
    EXPECT_EQ(geometryText(t), geometryText(reference.get()));
    // The entry's request does not outlive the entry.
    EXPECT_FALSE(t->getUserDataList()->get("tcHostBindings.terrainRequest"));
    parser->clear();
}

TEST(tcHostBindingsTest, RelativeHeightMapOfAStringReadIsTakenFromTheNamedFolder) {
    SceneFolder folder;
    ASSERT_TRUE(folder.ok());
    // Cuts "/maps/heights.png" off the path, which leaves the folder that the relative name has to
    // start from.
    const std::string mapFolder = folder.heightMap().substr(0, folder.heightMap().rfind("/maps/"));
    const std::string text =
        "<config><Terrain name=\"t\"><setSize x=\"10\" y=\"10\"/>"
        "<setHeightMap file=\"maps/heights.png\" heightScale=\"2\"/></Terrain></config>";
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    // No file called virtual.xml is ever written. The name only tells the parser which folder
    // relative names refer to, so a string can be read as though it lay there.
    ASSERT_EQ(parser->readString(text.c_str(), (mapFolder + "/virtual.xml").c_str()), 1);
    EXPECT_EQ(parser->getErrorCount(), 0);
    auto* t = found<tgTerrain>("t");
    ASSERT_TRUE(t);
    // The grid has one column and one row for each of the image's 5 by 4 pixels, whatever size
    // setSize gives the terrain.
    EXPECT_EQ(t->getColumns(), 5);
    EXPECT_EQ(t->getRows(), 4);
    tbRefPtr<tgTerrain> reference = tgTerrain::createFromHeightMap(folder.heightMap().c_str(), 10, 10, 2);
    EXPECT_EQ(geometryText(t), geometryText(reference.get()));
    parser->clear();
}

TEST(tcHostBindingsTest, TexturesAreTheGeneratedOnesLaidAsInCode) {
    const char* text =
        "<config><Terrain name=\"t\"><setSize x=\"40\" y=\"40\"/><setResolution>4</setResolution>"
        "<setTexture name=\"grass\" repeat=\"8\"/></Terrain>"
        "<Box name=\"b\"><setSize x=\"7\" y=\"100\" z=\"0.1\"/>"
        "<setTexture name=\"road\" repeat=\"12\" across=\"true\"/></Box></config>";
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    ASSERT_EQ(parser->readString(text, "textures.xml"), 1);
    EXPECT_EQ(parser->getErrorCount(), 0);
    auto* t = found<tgTerrain>("t");
    auto* b = found<tgBox>("b");
    ASSERT_TRUE(t && b);
    // Compares the textures themselves, not their pixels: the file must end up with the very
    // texture that code gets when it asks for the same name.
    EXPECT_EQ(t->getStateTexture(), tdu::obtainSurfaceTexture("grass", ""));
    EXPECT_EQ(b->getStateTexture(), tdu::obtainSurfaceTexture("road", ""));
    // The reference repeats the file's size and resolution before its texture is set, so the exact
    // comparison of coordinates and colours below starts from the same grid.
    tgTerrain::Parameters p;
    p.sizeX = p.sizeY = 40;
    p.resolution = 4;
    tbRefPtr<tgTerrain> terrain = tgTerrain::create(p);
    terrain->setTexture(tdu::obtainSurfaceTexture("grass", ""), 8.0);
    EXPECT_EQ(t->getTexCoords(), terrain->getTexCoords());
    EXPECT_EQ(t->getColors(), terrain->getColors());
    tbRefPtr<tgBox> box = tgBox::create();
    // The size comes before the texture here, as it does in the file, so both boxes go through the
    // same steps.
    box->setSize(tbVec3<double>(7, 100, 0.1));
    box->setTexture(tdu::obtainSurfaceTexture("road", ""), 12.0, true);
    EXPECT_EQ(b->getTexCoords(), box->getTexCoords());
    EXPECT_TRUE(b->getTextureAcross());
    parser->clear();
}

TEST(tcHostBindingsTest, ReadingOpensNoWindow) {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    ASSERT_EQ(parser->readString("<config><Window name=\"w\"><setSize x=\"32\" y=\"16\"/><setSamples>2</setSamples>"
                                 "</Window></config>",
                                 "w.xml"),
              1);
    auto* w = found<tgWindow>("w");
    ASSERT_TRUE(w);
    // Reading may store the size and the sample count but must not touch the display. A closed
    // window without a draw context shows that opening is left to the application.
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(w->getDrawContext(), nullptr);
    EXPECT_EQ(w->getWidth(), 32);
    EXPECT_EQ(w->getSamples(), 2);
    parser->clear();
}

TEST(tcHostBindingsTest, ObjectsMadeInCodeCanBeReferenced) {
    // An application's own channel, found through its class type's instances.
    tbRefPtr<taChannel> channel = new taChannel;
    // The name is all the parser has to go by, since the text declares no channel. The local
    // reference keeps the channel alive until after the parser is cleared.
    channel->setName("made_in_code");
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    ASSERT_EQ(parser->readString("<config><Observer name=\"o\"><addChannel>made_in_code</addChannel></Observer>"
                                 "</config>",
                                 "o.xml"),
              1);
    EXPECT_EQ(parser->getErrorCount(), 0);
    auto* o = found<taObserver>("o");
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->hasChannel(channel.get()));
    parser->clear();
}

}  // namespace

// --- the parser's finishing callback and current file ---------------------------

namespace {

// Declared ahead because the parts depend on one another in a ring: the class types need the
// creating functions, those need the classes, and the classes return the class types.
tbBase* createProbe();
tbBase* createDerivedProbe();
tbClassType* probeType() {
    // Built on first use and kept for the rest of the program. The derived type calls probeType()
    // for its parent, so the parent exists first whichever of the two is asked for.
    static tbClassType* type =
        new tbClassType("tcTestProbe", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(&createProbe), true, false);
    return type;
}
tbClassType* derivedProbeType() {
    static tbClassType* type =
        new tbClassType("tcTestDerivedProbe", probeType(), tbFunctorR<tbBase*>(&createDerivedProbe), true, false);
    return type;
}
// Records the order of the calls it gets.
class Probe : public tbBase {
public:
    tbClassType* getClassType() const override { return probeType(); }
    // The callbacks append to this text, so it holds both how often each of them ran and in which
    // order.
    std::string calls;
};
class DerivedProbe : public Probe {
public:
    // Differs from Probe only in its class type. Whatever the parser does for it beyond creating
    // it must therefore come from what was registered for Probe.
    tbClassType* getClassType() const override { return derivedProbeType(); }
};
tbBase* createProbe() { return new Probe; }
tbBase* createDerivedProbe() { return new DerivedProbe; }

tcConfigParser::ParseStatus probeMark(tbBase* object, tcArgValues*) {
    // The name is available only while a file is being read, and here a null is written as text,
    // so a callback that runs outside a read would show in the record. The cast holds because the
    // property is registered for Probe and what derives from it.
    const char* file = tcConfigParser::getCurrentFileName();
    static_cast<Probe*>(object)->calls += std::string("mark(") + (file ? file : "null") + ") ";
    return tcConfigParser::PARSE_STATUS_OK;
}
tcConfigParser::ParseStatus probeFinish(tbBase* object, tcArgValues* values) {
    auto* probe = static_cast<Probe*>(object);
    // Writes no space at the end, so a second finish would stand out in the exact comparisons. The
    // count shows that the finishing callback gets no argument values of its own.
    probe->calls += format("finish(%zu)", values->getNum());
    // Chosen by name so that one entry can fail while the others succeed. Wrapping the literal in
    // std::string compares the characters and not two addresses.
    if (probe->getNameOrEmpty() == std::string("fails")) return tcConfigParser::PARSE_STATUS_ERROR;
    return tcConfigParser::PARSE_STATUS_OK;
}

}  // namespace

TEST(tcHostBindingsTest, FinishingCallbackRunsOnceAfterEachEntrysPropertiesAlsoForDerivedClasses) {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    ASSERT_EQ(parser->addConfigurableClass("Probe", probeType()), 1);
    // Registered without properties or a finishing callback, so that the entry c below has to get
    // both through its parent class.
    ASSERT_EQ(parser->addConfigurableClass("DerivedProbe", derivedProbeType()), 1);
    ASSERT_EQ(
        parser->addConfigurableProp("Probe", "mark", tcConfigParser::PropertyFunctor(&probeMark), tcArgDefinitions()),
        1);
    ASSERT_EQ(parser->setFinishFunctor("Probe", tcConfigParser::PropertyFunctor(&probeFinish)), 1);
    // An unknown class name is refused with an error code and not registered on the quiet.
    EXPECT_EQ(parser->setFinishFunctor("NoSuchClass", tcConfigParser::PropertyFunctor(&probeFinish)), -32767);
    EXPECT_EQ(tcConfigParser::getCurrentFileName(), nullptr);

    NotifyCapture capture(0);
    ASSERT_EQ(parser->readString("<config>\n<Probe name=\"a\"><mark/><mark/></Probe>\n<Probe name=\"b\"/>\n"
                                 "<DerivedProbe name=\"c\"><mark/></DerivedProbe>\n<Probe name=\"fails\"/>\n</config>",
                                 "dir/probe.xml"),
              1);
    auto* a = dynamic_cast<Probe*>(parser->find("a"));
    auto* b = dynamic_cast<Probe*>(parser->find("b"));
    auto* c = dynamic_cast<Probe*>(parser->find("c"));
    ASSERT_TRUE(a && b && c);
    // Both properties come before the single finish, and each of them sees the name that was
    // passed to readString, folder included.
    EXPECT_EQ(a->calls, "mark(dir/probe.xml) mark(dir/probe.xml) finish(0)");
    EXPECT_EQ(b->calls, "finish(0)");
    EXPECT_EQ(c->calls, "mark(dir/probe.xml) finish(0)");
    // A failed finish is reported at its entry's line.
    EXPECT_EQ(capture.count("dir/probe.xml:5: <Probe> 'fails' could not be completed", 5), 1);
    // Only the failed finish counts as an error. The current file name below is null again, so
    // nothing that runs after the read can resolve paths against an old file.
    EXPECT_EQ(parser->getErrorCount(), 1);
    EXPECT_EQ(tcConfigParser::getCurrentFileName(), nullptr);
    parser->clear();
    // The parser outlives this test, so the two test classes are taken out again once the objects
    // made from them have been cleared.
    parser->removeConfigurableClass("Probe");
    parser->removeConfigurableClass("DerivedProbe");
}
