#pragma once

#include <cstdint>
#include <vector>

#include "host/base/tbVec3.h"
#include "host/scene/tgNode.h"

class tdState;

// A mesh: vertex, normal, colour and texture-coordinate arrays with a
// triangle index list and a render state. During culling it files a record
// into bin 0 (or the transparent bin for a translucent state); the host draws
// it from buffer objects.
class tgGeometry : public tgNode {
public:
    explicit tgGeometry(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // Arrays; normals, colours (RGBA) and texture coordinates are optional
    // (empty) or one per vertex. Indices are a triangle list.
    void setVertices(std::vector<tbVec3<float>> vertices);
    void setNormals(std::vector<tbVec3<float>> normals);
    void setColors(std::vector<float> rgba);
    void setTexCoords(std::vector<float> st);
    void setIndices(std::vector<std::uint32_t> indices);
    const std::vector<tbVec3<float>>& getVertices() const { return m_vertices; }
    const std::vector<tbVec3<float>>& getNormals() const { return m_normals; }
    const std::vector<float>& getColors() const { return m_colors; }
    const std::vector<float>& getTexCoords() const { return m_texCoords; }
    const std::vector<std::uint32_t>& getIndices() const { return m_indices; }
    // Grows with every change of the arrays, so that caches (buffer objects,
    // intersection structures) know when to rebuild.
    std::uint32_t getGeometryVersion() const { return m_version; }

    void setState(tdState* state);
    tdState* getState() const { return m_state; }

protected:
    ~tgGeometry() override;

    std::vector<tbVec3<float>> m_vertices;
    std::vector<tbVec3<float>> m_normals;
    std::vector<float> m_colors;
    std::vector<float> m_texCoords;
    std::vector<std::uint32_t> m_indices;
    std::uint32_t m_version = 1;
    tdState* m_state = nullptr;
};
