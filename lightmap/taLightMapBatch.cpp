// The creation pass's records in batches: one vertex buffer filled once per
// frame, one draw call per group of records that share a texture.

#include "lightmap/Implementation/taLightMapBatch.h"

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "host/render/tdDrawContext.h"
#include "host/render/tdGLContext.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdTexture.h"
#include "host/render/tdTextureCoordGen.h"

namespace {
// Per vertex: position (3), colour (3), texture coordinates s t r q (4).
constexpr int FLOATS_PER_VERTEX = 10;
constexpr int VERTICES_PER_LOBE = 16;
constexpr int FLOATS_PER_LOBE = FLOATS_PER_VERTEX * VERTICES_PER_LOBE;
// The three strips of a footprint as 18 triangles.
constexpr int INDICES_PER_LOBE = 54;

const void* byteOffset(std::size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// The texture a record draws with on unit 0 (null: untextured), which is all
// a record's texture element sets.
const tdTexture* groupKey(const taLightLobe::CullRecord* record) {
    return record->m_textureElement.on[0] ? record->m_textureElement.texture[0] : nullptr;
}
}  // namespace

namespace {
std::atomic<bool> s_enabled{true};
}  // namespace

void taLightMapBatch::setEnabled(bool enabled) { s_enabled.store(enabled, std::memory_order_relaxed); }
bool taLightMapBatch::getEnabled() { return s_enabled.load(std::memory_order_relaxed); }

taLightMapBatch::taLightMapBatch() = default;

taLightMapBatch::~taLightMapBatch() {
    // Buffer names are shared by every context of their pipe; without one
    // current they are left to the share group.
    if (tdGLContext::getCurrent() && tdGLContext::getCurrentPipe() == m_pipe) {
        const GLuint names[2] = {m_vertexBuffer, m_indexBuffer};
        if (names[0] || names[1]) glDeleteBuffers(2, names);
    }
}

void taLightMapBatch::group() {
    // Usually every lobe shares one texture: nothing to order then.
    const tdTexture* first = m_entries.front().texture;
    bool one = true;
    for (const Entry& entry : m_entries)
        if (entry.texture != first) {
            one = false;
            break;
        }
    if (one) return;
    // std::sort allocates nothing; the bin order breaks ties, so each group
    // keeps the order in which its records were filed.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return a.texture != b.texture ? std::less<const tdTexture*>()(a.texture, b.texture) : a.order < b.order;
    });
}

void taLightMapBatch::writeVertices(const taLightLobe::CullRecord& record, const float planes[4][4],
                                    const float constants[4], float* out) {
    const float* m = record.m_texMatElement.getMatrix(0).data();
    const float scale = record.m_intensityScale;
    const float red = record.m_color[0], green = record.m_color[1], blue = record.m_color[2];
    for (int k = 0; k < VERTICES_PER_LOBE; ++k) {
        // What processDraw hands OpenGL: the position in floats, the colour
        // of the scaled intensity.
        const float x = float(record.m_verts[k][0]), y = float(record.m_verts[k][1]), z = float(record.m_verts[k][2]);
        const float a = record.m_vertIntensity[k] * scale;
        // The coordinates OpenGL would generate from the position, then the
        // texture matrix (row-vector convention: c' = c M).
        float g[4];
        for (int i = 0; i < 4; ++i)
            g[i] = planes[i][0] * x + planes[i][1] * y + planes[i][2] * z + planes[i][3] + constants[i];
        out[0] = x;
        out[1] = y;
        out[2] = z;
        out[3] = a * red;
        out[4] = a * green;
        out[5] = a * blue;
        for (int i = 0; i < 4; ++i) out[6 + i] = g[0] * m[i] + g[1] * m[4 + i] + g[2] * m[8 + i] + g[3] * m[12 + i];
        out += FLOATS_PER_VERTEX;
    }
}

bool taLightMapBatch::reserveIndices(std::size_t lobes) {
    if (lobes <= m_indexLobes) return true;
    // Grow by half again at least, so a slowly growing scene rebuilds rarely.
    const std::size_t capacity = std::max(lobes, m_indexLobes + m_indexLobes / 2);
    std::vector<std::uint32_t> indices;
    try {
        indices.resize(capacity * INDICES_PER_LOBE);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::uint32_t* out = indices.data();
    for (std::size_t lobe = 0; lobe < capacity; ++lobe)
        for (std::uint32_t row = 0; row < 3; ++row)
            for (std::uint32_t column = 0; column < 3; ++column) {
                // The quad between strip row's columns column and column + 1,
                // split as the strip splits it.
                const std::uint32_t k = std::uint32_t(lobe) * VERTICES_PER_LOBE + 4 * row + column;
                const std::uint32_t quad[6] = {k, k + 4, k + 1, k + 4, k + 1, k + 5};
                out = std::copy(quad, quad + 6, out);
            }
    if (!m_indexBuffer) glGenBuffers(1, &m_indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    m_indexLobes = capacity;
    return true;
}

bool taLightMapBatch::draw(tdDrawContext* context, tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end) {
    m_lastDrawCalls = 0;
    if (begin == end) return true;
    // The buffers belong to one pipe's share group: a channel now drawn in a
    // window of another pipe makes its buffers anew there (the old names stay
    // with their group).
    const int pipe = tdGLContext::getCurrentPipe();
    if (pipe != m_pipe) {
        m_vertexBuffer = m_indexBuffer = 0;
        m_vertexBufferBytes = m_indexLobes = 0;
        m_pipe = pipe;
    }
    const auto* generation =
        static_cast<const tdTextureCoordGen::Element*>(context->getElement(tdTextureCoordGen::Element::Id));
    const tdTextureCoordGen::Element savedGeneration = *generation;
    // Coordinates OpenGL generates come from the planes; the others are the
    // current texture coordinate, which nothing in the pass sets (0, 0, 0, 1).
    float planes[4][4] = {};
    float constants[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        const bool generated = savedGeneration.on[i] && savedGeneration.generator;
        if (!generated) {
            constants[i] = i == 3 ? 1.0f : 0.0f;
            continue;
        }
        if (savedGeneration.generator->getMode(i) != tdTextureCoordGen::MODE_OBJECT_LINEAR) return false;
        const tbPlane<float>& plane = savedGeneration.generator->getPlane(i);
        for (int c = 0; c < 3; ++c) planes[i][c] = plane.normal[c];
        planes[i][3] = plane.distance;
    }

    const std::size_t count = std::size_t(end - begin);
    try {
        m_entries.resize(count);
        m_vertices.resize(count * FLOATS_PER_LOBE);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!reserveIndices(count)) return false;

    std::uint32_t order = 0;
    for (auto it = begin; it != end; ++it, ++order) {
        auto* record = static_cast<taLightLobe::CullRecord*>(*it);
        m_entries[order] = Entry{groupKey(record), order, record};
    }
    group();
    float* out = m_vertices.data();
    for (const Entry& entry : m_entries) {
        writeVertices(*entry.record, planes, constants, out);
        out += FLOATS_PER_LOBE;
    }

    // The coordinates are in the vertices: no generation, no texture matrix.
    tdTextureCoordGen::Element noGeneration;
    context->setElement(tdTextureCoordGen::Element::Id, &noGeneration, false);
    tdTransform::ElementTexture identity;
    context->setElement(tdTransform::ElementTexture::Id, &identity, false);

    if (!m_vertexBuffer) glGenBuffers(1, &m_vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    const std::size_t bytes = m_vertices.size() * sizeof(float);
    if (bytes > m_vertexBufferBytes) {
        // Storage made when the records outgrow it (by half again at least,
        // as the indices), filled in place after.
        m_vertexBufferBytes = std::max(bytes, m_vertexBufferBytes + m_vertexBufferBytes / 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_vertexBufferBytes), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), m_vertices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    const GLsizei stride = FLOATS_PER_VERTEX * sizeof(float);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, byteOffset(0));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, stride, byteOffset(3 * sizeof(float)));
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(4, GL_FLOAT, stride, byteOffset(6 * sizeof(float)));

    for (std::size_t first = 0; first < count;) {
        std::size_t last = first + 1;
        while (last < count && m_entries[last].texture == m_entries[first].texture) ++last;
        context->setElement(tdTexture::Element::Id, &m_entries[first].record->m_textureElement, false);
        glDrawElements(GL_TRIANGLES, GLsizei((last - first) * INDICES_PER_LOBE), GL_UNSIGNED_INT,
                       byteOffset(first * INDICES_PER_LOBE * sizeof(std::uint32_t)));
        ++m_lastDrawCalls;
        first = last;
    }

    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    // What the last record's own draw leaves: its texture matrix and
    // texture, the map's coordinate generation, and the colour of its last
    // vertex as the current colour.
    const auto* lastRecord = static_cast<const taLightLobe::CullRecord*>(*(end - 1));
    context->setElement(tdTransform::ElementTexture::Id, &lastRecord->m_texMatElement, false);
    context->setElement(tdTexture::Element::Id, &lastRecord->m_textureElement, false);
    context->setElement(tdTextureCoordGen::Element::Id, &savedGeneration, false);
    const float a = lastRecord->m_vertIntensity[VERTICES_PER_LOBE - 1] * lastRecord->m_intensityScale;
    glColor4f(a * lastRecord->m_color[0], a * lastRecord->m_color[1], a * lastRecord->m_color[2], 1.0f);
    return true;
}
