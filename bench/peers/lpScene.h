#pragma once

#include <string>
#include <vector>

namespace lobepeers {

// One spot light as a lobe describes it: placed at position with heading,
// pitch and roll in degrees (its beam along the local +y axis), a full cone
// angle, a fade range at which its light reaches zero, a brightness, the
// falloff exponent of its intensity texture (1 linear, 2 squared, 3 cubic)
// and a colour.
struct Light {
    double position[3] = {0.0, 0.0, 0.0};
    double hpr[3] = {0.0, 0.0, 0.0};
    double spreadAngle = 45.0;
    double fadeRange = 100.0;
    double brightness = 1.0;
    int falloff = 2;
    float color[3] = {1.0f, 1.0f, 1.0f};
};

// A benchmark scene: flat host terrain, one eye at 1280 x 720, a night sky,
// and the lights. The same description feeds the peers, the floor program
// and the configuration file the project's viewer reads.
struct Scene {
    std::string name;  // "lamps" or "traffic"
    int lobes = 0;
    // Terrain: flat, centred on the origin.
    double terrainSize = 8000.0;
    int terrainResolution = 128;
    // The eye.
    int width = 1280, height = 720;
    double fieldOfView = 60.0;  // horizontal; the vertical follows the aspect
    double nearPlane = 0.5, farPlane = 6000.0;
    double eyePosition[3] = {0.0, -40.0, 45.0};
    double eyeHpr[3] = {0.0, -15.0, 0.0};
    // Night: time of day, visibility of the scene fog, the moon's phase.
    double timeOfDay = 23.0;
    double visibility = 3000.0;
    double moonPhase = 1.0;
    // Light-map texture size of the project's lobe control (RENDER_QUALITY_BETTER).
    int mapSize = 256;
    // Edge of each lobe's generated intensity texture (the lobe's default).
    int lobeTextureSize = 128;
    std::vector<Light> lights;
    // Moving scenes: each light's vehicle drives along its lane at `speed`
    // metres a simulated second, `step` seconds a frame, and wraps round to
    // the lane's start past its last car, so the traffic's density stays the
    // same (moveScene places the lights for a frame).
    struct Motion {
        double carY = 0.0;       // the car's centre along the lane at frame 0
        double offsetY = 0.0;    // the light's position less the car's centre
        double direction = 1.0;  // +1 north, -1 south
        double laneStart = 0.0;  // the lane's cars lie in [laneStart, laneStart + laneLength)
        double laneLength = 0.0;
    };
    bool moving = false;
    double speed = 0.0;
    double step = 1.0 / 60.0;
    std::vector<Motion> motion;  // one per light when moving
};

// The scene names makeScene knows.
const std::vector<std::string>& sceneNames();
// A field of street lamps pointing down from 8 m, 25 m apart (small separate
// pools), or traffic at night (vehicles on north-south roads, both ways, with
// two headlight lobes each 0.7 m up and long beams), with `lobes` lights.
// "moving" is the traffic driving along its roads at 50 km/h (see
// moveScene). Returns false for an unknown name.
bool makeScene(const std::string& name, int lobes, Scene& scene);
// Places a moving scene's lights where they are at frame `frame` (0: where
// makeScene put them); nothing for a scene that stands still.
void moveScene(Scene& scene, long frame);
// Writes the scene as a configuration file the viewer and the project
// driver read. Returns false with a message when the file cannot be written.
bool writeConfig(const Scene& scene, const std::string& path, std::string& error);

}  // namespace lobepeers
