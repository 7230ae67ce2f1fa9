#pragma once

#include <string>
#include <vector>

#include "bench/peers/lpStage.h"

namespace lobepeers {

// Forward lighting: the terrain drawn with a fragment shader that adds every
// light's spot (the lobes' own model: the cone's texture profile, squared
// falloff to zero at the fade range, brightness, colour) and applies the
// light map's night darkening, so that its image shows what the module's
// does. Naive: every fragment loops over all lights. Tiled: the lights are
// culled on the CPU every frame into per-tile lists of 16 x 16 pixels (each
// light's lit ground footprint projected to the screen), uploaded as a tile
// texture and an index buffer, and a fragment loops over its tile's list.
class ForwardPeer {
public:
    static constexpr int TILE = 16;

    ForwardPeer(Stage& stage, bool tiled) : m_stage(stage), m_tiled(tiled) {}
    ~ForwardPeer();
    ForwardPeer(const ForwardPeer&) = delete;
    ForwardPeer& operator=(const ForwardPeer&) = delete;

    // Compiles the shader and makes the buffers; false with a message.
    bool init(std::string& error);
    // Draws one frame, uploads included.
    void frame();
    // The shading language version the context reported.
    const std::string& glslVersion() const { return m_glslVersion; }
    // Light references in all tiles' lists in the last frame (tiled).
    std::size_t tileEntries() const { return m_tileLights.size(); }

private:
    void uploadInto(const void* data, std::size_t bytes, std::size_t& capacity);
    void uploadLights();
    void cullTiles();

    Stage& m_stage;
    bool m_tiled;
    std::string m_glslVersion;
    unsigned int m_program = 0;
    unsigned int m_lightBuffer = 0, m_lightTexture = 0;
    unsigned int m_indexBuffer = 0, m_indexTexture = 0;
    unsigned int m_tileTexture = 0;
    std::size_t m_lightBufferBytes = 0, m_indexBufferBytes = 0;
    int m_tilesX = 0, m_tilesY = 0;
    int m_nightLocation = -1, m_fogLocation = -1, m_countLocation = -1;
    std::vector<float> m_lightData;
    std::vector<int> m_rects;                // per light: tile x0, y0, x1, y1 (x0 > x1: culled)
    std::vector<unsigned int> m_tileCounts;  // per tile: (offset, count)
    std::vector<unsigned int> m_tileLights;  // the lists, tile after tile
    std::vector<unsigned int> m_fill;
};

}  // namespace lobepeers
