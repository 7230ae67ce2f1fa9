#pragma once

// The creation pass's batched drawing. Hidden: the creation bin's processor
// uses it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/scene/tgChannelProxy.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeExport.h"

class tdDrawContext;
class tdTexture;

// Draws a channel's lobe records into its light map the way their own
// processDraw does, in fewer calls: the records are ordered into groups that
// share a texture, their vertices (positions, vertex colours, and the texture
// coordinates that the map's object-linear planes and each record's texture
// matrix give, as four components so the rasteriser's projection is the
// same) are computed on the CPU into one vertex buffer filled once per
// frame, and each group is one draw call. One per channel, used by the
// channel's draw thread only, with the channel's window current. Its OpenGL
// buffers live in the share group of the window's pipe; they are deleted when
// the batch is destroyed with a context of that pipe current, else left to
// the share group, and made anew when the channel is drawn on another pipe.
class TALIGHTLOBE_EXPORT taLightMapBatch {
public:
    taLightMapBatch();
    ~taLightMapBatch();
    taLightMapBatch(const taLightMapBatch&) = delete;
    taLightMapBatch& operator=(const taLightMapBatch&) = delete;

    // Draws [begin, end), records already given their scale and made
    // observer-relative (taLightMap::transformCullRecord), in the state the
    // creation pass set up, with the texture coordinates the context's
    // coordinate generation gives. Leaves the draw context's texture matrix,
    // texture and coordinate generation, and OpenGL's current colour, as
    // drawing the last record with its processDraw would. False, with nothing
    // drawn, when it cannot: a coordinate generated other than object linear,
    // or no memory left for the vertices; the caller then draws the records
    // one by one.
    bool draw(tdDrawContext* context, tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end);

    // Draw calls of the last draw (one per texture group; for tests).
    int getLastDrawCalls() const { return m_lastDrawCalls; }

    // Whether creation passes draw their records in batches (the default) or
    // each by its own processDraw, the reference the batches are tested
    // against. Any thread; the next creation pass follows.
    static void setEnabled(bool enabled);
    static bool getEnabled();

private:
    struct Entry {
        const tdTexture* texture;  // the group key: unit 0's texture, null when untextured
        std::uint32_t order;       // the record's place in the bin
        taLightLobe::CullRecord* record;
    };

    // Orders m_entries by texture (bin order within a group).
    void group();
    // Writes one record's 16 vertices at out: the generated coordinate i of
    // a point p is planes[i] . (p, 1) plus constants[i].
    static void writeVertices(const taLightLobe::CullRecord& record, const float planes[4][4], const float constants[4],
                              float* out);
    // Makes the index buffer hold at least lobes footprints; false when out of memory.
    bool reserveIndices(std::size_t lobes);

    std::vector<Entry> m_entries;
    std::vector<float> m_vertices;
    unsigned int m_vertexBuffer = 0;
    unsigned int m_indexBuffer = 0;
    std::size_t m_vertexBufferBytes = 0;
    std::size_t m_indexLobes = 0;
    int m_pipe = 0;  // the pipe (tdGLContext) the buffers were made on
    int m_lastDrawCalls = 0;
};
