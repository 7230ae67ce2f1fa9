#pragma once

#include <string>
#include <vector>

#include "bench/peers/lpStage.h"

namespace lobepeers {

// The light map done the cheapest way this renderer allows: each lobe's
// 4 x 4 footprint bounded by its fade range, every footprint in one vertex
// buffer filled once a frame (positions, intensities, projective texture
// coordinates computed on the CPU) and drawn with one call into the map
// square with additive blending and the eyepoint fade, the square copied
// into the map texture, the scene drawn with the host's fixed-function
// state, and the map multiplied over it with one full-screen quad.
class FloorProgram {
public:
    explicit FloorProgram(Stage& stage) : m_stage(stage) {}
    ~FloorProgram();
    FloorProgram(const FloorProgram&) = delete;
    FloorProgram& operator=(const FloorProgram&) = delete;

    // Makes the textures and buffers; false with a message.
    bool init(std::string& error);
    // Draws one frame.
    void frame();

private:
    void buildVertices();
    void drawMap();
    void applyMap();

    Stage& m_stage;
    unsigned int m_lobeTexture = 0, m_mapTexture = 0;
    unsigned int m_vertexBuffer = 0, m_indexBuffer = 0;
    int m_indexCount = 0;
    std::vector<float> m_vertices;  // per vertex: position (3), colour (3), texture coordinate (4)
};

}  // namespace lobepeers
