#include "bench/peers/lpScene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lobepeers {
namespace {

constexpr double LAMP_SPACING = 25.0;
constexpr double ROAD_SPACING = 40.0;
constexpr double CAR_SPACING = 25.0;

void makeLamps(Scene& scene) {
    const int n = scene.lobes;
    const int columns = int(std::ceil(std::sqrt(double(n))));
    for (int i = 0; i < n; ++i) {
        const int column = i % columns, row = i / columns;
        Light lamp;
        lamp.position[0] = (column - 0.5 * (columns - 1)) * LAMP_SPACING;
        lamp.position[1] = 40.0 + row * LAMP_SPACING;
        lamp.position[2] = 8.0;
        lamp.hpr[1] = -90.0;  // straight down
        lamp.spreadAngle = 70.0;
        lamp.fadeRange = 14.0;
        lamp.brightness = 2.0;
        lamp.color[0] = 1.0f;
        lamp.color[1] = 1.0f;
        lamp.color[2] = 1.0f;
        scene.lights.push_back(lamp);
    }
}

// Cars on north-south roads, one lane each way per road, 25 m apart along
// the lane; each car has two headlights 0.65 m either side of its centre
// line, 2.2 m ahead of its centre and 0.7 m up, toed out by a degree and
// pitched 6 degrees down.
void makeTraffic(Scene& scene) {
    const int cars = (scene.lobes + 1) / 2;
    const int roads = std::max(1, int(std::lround(std::sqrt(cars / 8.0))));
    const int lanes = 2 * roads;
    const int perLane = (cars + lanes - 1) / lanes;
    int made = 0;
    for (int lane = 0; lane < lanes && made < scene.lobes; ++lane) {
        const int road = lane / 2;
        const bool north = lane % 2 == 0;
        const double roadX = (road - 0.5 * (roads - 1)) * ROAD_SPACING;
        const double laneX = roadX + (north ? 1.8 : -1.8);
        const double heading = north ? 0.0 : 180.0;
        const double forward = north ? 1.0 : -1.0;
        // Lanes start a little apart so that cars do not line up across the roads.
        const double start = 30.0 + std::fmod(lane * 7.0, CAR_SPACING);
        for (int k = 0; k < perLane && made < scene.lobes; ++k) {
            const double carY = start + k * CAR_SPACING;
            Scene::Motion motion;
            motion.carY = carY;
            motion.offsetY = forward * 2.2;
            motion.direction = forward;
            motion.laneStart = start;
            motion.laneLength = perLane * CAR_SPACING;
            for (int side = -1; side <= 1 && made < scene.lobes; side += 2) {
                Light beam;
                beam.position[0] = laneX + forward * side * 0.65;
                beam.position[1] = carY + forward * 2.2;
                beam.position[2] = 0.7;
                beam.hpr[0] = heading - side * 1.0;
                beam.hpr[1] = -6.0;
                beam.spreadAngle = 30.0;
                beam.fadeRange = 100.0;
                beam.brightness = 0.6;
                scene.lights.push_back(beam);
                if (scene.moving) scene.motion.push_back(motion);
                ++made;
            }
        }
    }
}

}  // namespace

const std::vector<std::string>& sceneNames() {
    static const std::vector<std::string> names = {"lamps", "traffic", "moving"};
    return names;
}

bool makeScene(const std::string& name, int lobes, Scene& scene) {
    scene = Scene();
    scene.name = name;
    scene.lobes = lobes < 0 ? 0 : lobes;
    if (name == "lamps")
        makeLamps(scene);
    else if (name == "traffic")
        makeTraffic(scene);
    else if (name == "moving") {
        scene.moving = true;
        scene.speed = 50.0 / 3.6;
        makeTraffic(scene);
    } else
        return false;
    return true;
}

void moveScene(Scene& scene, long frame) {
    if (!scene.moving) return;
    const double distance = scene.speed * scene.step * double(frame);
    for (std::size_t i = 0; i < scene.lights.size() && i < scene.motion.size(); ++i) {
        const Scene::Motion& m = scene.motion[i];
        double along = std::fmod(m.carY - m.laneStart + m.direction * distance, m.laneLength);
        if (along < 0.0) along += m.laneLength;
        scene.lights[i].position[1] = m.laneStart + along + m.offsetY;
    }
}

bool writeConfig(const Scene& scene, const std::string& path, std::string& error) {
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) {
        error = "cannot write '" + temporary + "': " + std::strerror(errno);
        return false;
    }
    std::fprintf(f,
                 "<!-- Benchmark scene '%s' with %d lobes, written by lobepeers --write-config\n"
                 "     (scripts/bench-peers.sh): the scene the forward-lighting peers and the\n"
                 "     floor program draw, for lobeview and the project driver.%s -->\n"
                 "<config>\n"
                 "  <Module name=\"talightlobe\"/>\n"
                 "  <Window name=\"main\">\n"
                 "    <setSize x=\"%d\" y=\"%d\"/>\n"
                 "    <addChannel>view</addChannel>\n"
                 "  </Window>\n"
                 "  <Channel name=\"view\">\n"
                 "    <setFieldOfView h=\"%g\" v=\"0\"/>\n"
                 "    <setNearFar near=\"%g\" far=\"%g\"/>\n"
                 "    <setScene>world</setScene>\n"
                 "  </Channel>\n"
                 "  <Observer name=\"eye\">\n"
                 "    <addChannel>view</addChannel>\n"
                 "    <addAttachment>night</addAttachment>\n"
                 "    <setPosition x=\"%g\" y=\"%g\" z=\"%g\"/>\n"
                 "    <setOrientation h=\"%g\" p=\"%g\" r=\"%g\"/>\n"
                 "  </Observer>\n"
                 "  <Environment name=\"night\">\n"
                 "    <setTimeOfDay>%g</setTimeOfDay>\n"
                 "    <setVisibility>%g</setVisibility>\n"
                 "    <addEffect>sun</addEffect>\n"
                 "    <addEffect>moon</addEffect>\n"
                 "  </Environment>\n"
                 "  <Sun name=\"sun\"/>\n"
                 "  <Moon name=\"moon\">\n"
                 "    <setPhase>%g</setPhase>\n"
                 "  </Moon>\n"
                 "  <Terrain name=\"ground\">\n"
                 "    <setSize x=\"%g\" y=\"%g\"/>\n"
                 "    <setResolution>%d</setResolution>\n"
                 "    <setFlat>true</setFlat>\n"
                 "    <setLighting>true</setLighting>\n"
                 "  </Terrain>\n"
                 "  <Scene name=\"world\">\n"
                 "    <addChild>ground</addChild>\n",
                 scene.name.c_str(), scene.lobes,
                 scene.moving ? "\n     The lobes stand where the first frame puts them; lobepeers drives them." : "",
                 scene.width, scene.height, scene.fieldOfView, scene.nearPlane, scene.farPlane, scene.eyePosition[0],
                 scene.eyePosition[1], scene.eyePosition[2], scene.eyeHpr[0], scene.eyeHpr[1], scene.eyeHpr[2],
                 scene.timeOfDay, scene.visibility, scene.moonPhase, scene.terrainSize, scene.terrainSize,
                 scene.terrainResolution);
    for (std::size_t i = 0; i < scene.lights.size(); ++i) std::fprintf(f, "    <addChild>lobe%05zu</addChild>\n", i);
    std::fprintf(f, "  </Scene>\n");
    static const char* const falloffs[] = {"FALLOFF_LINEAR", "FALLOFF_SQUARED", "FALLOFF_CUBIC"};
    for (std::size_t i = 0; i < scene.lights.size(); ++i) {
        const Light& l = scene.lights[i];
        const int falloff = l.falloff >= 1 && l.falloff <= 3 ? l.falloff : 1;
        std::fprintf(f,
                     "  <LightLobe name=\"lobe%05zu\">\n"
                     "    <setTranslate x=\"%.3f\" y=\"%.3f\" z=\"%.3f\"/>\n"
                     "    <setRotate h=\"%g\" p=\"%g\" r=\"%g\"/>\n"
                     "    <setSpreadAngle>%g</setSpreadAngle>\n"
                     "    <setFadeRange>%g</setFadeRange>\n"
                     "    <setBrightness>%g</setBrightness>\n"
                     "    <setFalloff>%s</setFalloff>\n"
                     "    <setTextureSize>%d</setTextureSize>\n"
                     "  </LightLobe>\n",
                     i, l.position[0], l.position[1], l.position[2], l.hpr[0], l.hpr[1], l.hpr[2], l.spreadAngle,
                     l.fadeRange, l.brightness, falloffs[falloff - 1], scene.lobeTextureSize);
    }
    const char* quality = scene.mapSize >= 512   ? "RENDER_QUALITY_BEST"
                          : scene.mapSize >= 256 ? "RENDER_QUALITY_BETTER"
                                                 : "RENDER_QUALITY_GOOD";
    std::fprintf(f,
                 "  <LightLobeControl name=\"control\">\n"
                 "    <setEnable>true</setEnable>\n"
                 "    <setRenderQuality>%s</setRenderQuality>\n"
                 "  </LightLobeControl>\n"
                 "</config>\n",
                 quality);
    const bool written = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !written) {
        error = "cannot write '" + temporary + "'";
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename '" + temporary + "' to '" + path + "': " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace lobepeers
