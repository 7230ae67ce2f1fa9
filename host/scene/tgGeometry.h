#pragma once

#include <cstdint>
#include <vector>

#include "host/base/tbVec3.h"
#include "host/scene/tgGeometryBase.h"

class tdDrawContext;
class tdState;
class tdTexture;

// A mesh: vertex, normal, colour (RGBA) and texture-coordinate (s, t) arrays
// with a triangle index list and a render state (state 0). During culling it
// files one record into bin 0, or into the transparent bin (sorted by eye
// distance) when its state is transparent; a self-lit state gives the record
// flag 0x40. The host draws it from buffer objects, made in each context on
// the first draw and refilled when the geometry version changes; vertex
// colours drive the material (GL_COLOR_MATERIAL).
//
// Clones copy the arrays (UPDATE_GEOMETRY) so that the draw stage never reads
// the master's.
class tgGeometry : public tgGeometryBase {
public:
    explicit tgGeometry(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    int getNodeId() const override;
    static int getStaticNodeId();
    // A new geometry with no thread buffer.
    static tgGeometry* create();

    // Arrays; normals, colours and texture coordinates are empty or one per
    // vertex. Indices are a triangle list (three per triangle).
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

    using tgGeometryBase::setState;
    // Sets state 0.
    void setState(tdState* state) { setState(0, state); }
    tdState* getState(int index = 0) const { return tgGeometryBase::getState(index); }
    // Polygon-offset level of the records (n > 0 draws n steps nearer).
    void setDecalLevel(int level);
    int getDecalLevel() const { return m_decalLevel; }
    // Opacity of the records (below 1: sample coverage in multisample channels).
    void setOpacity(float opacity);
    float getOpacity() const { return m_opacity; }
    // Draws the geometry with a texture on unit 0, modulated by its lit
    // colours: state 0 (made when missing) takes the texture element; null
    // takes it off again. The geometry keeps a reference on the texture; a
    // state shared with other geometry textures them too. Application thread.
    void setStateTexture(tdTexture* texture);
    tdTexture* getStateTexture() const { return m_stateTexture.get(); }

    tgTraversal::Result cull(tgTraversalCull* traversal) const override;
    // Draws the arrays from buffer objects in the current context. Draw thread.
    void draw(tdDrawContext* context) const;

    tgNode* makeCopy(const tgu::Options& options) const override;
    bool compare(const tgNode* node, const tgu::Options& options) const override;

protected:
    tgGeometry(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgGeometry() override;

    tgNode* createClone(int index, tgThreadBuffer* buffer) const override;
    void syncWithMasterClone(int id, tgNode** nodes) override;
    tgBoundingSphere computeBounds() const override;
    // Copies the geometry level: arrays, states, decal level and opacity.
    int copyGeometryLevel(const tgGeometry* source, const tgu::Options& options);
    // The node level (unless the options skip base classes), then the
    // geometry level: what makeCopy of a geometry class copies before its own.
    int copyNodeAndGeometryLevels(const tgGeometry* source, const tgu::Options& options);
    bool compareGeometryLevel(const tgGeometry* other, const tgu::Options& options) const;
    void touchGeometry();

    std::vector<tbVec3<float>> m_vertices;
    std::vector<tbVec3<float>> m_normals;
    std::vector<float> m_colors;
    std::vector<float> m_texCoords;
    std::vector<std::uint32_t> m_indices;
    std::uint32_t m_version = 1;
    tbRefPtr<tdTexture> m_stateTexture;
    int m_decalLevel = 0;
    float m_opacity = 1.0f;

private:
    // Buffer objects of one OpenGL context.
    struct GLBuffers {
        const tdDrawContext* context;
        unsigned int vertexBuffer;
        unsigned int indexBuffer;
        std::uint32_t version;
    };
    mutable std::vector<GLBuffers> m_glBuffers;
};
