#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/base/tbMemBase.h"
#include "host/base/tbVec3.h"
#include "host/scene/tgGeometryBase.h"

class tdDrawContext;
class tdState;
class tdTexture;

// One version of a geometry's arrays, and the OpenGL buffers it is drawn
// from. The master, its clone and the cull records of frames in flight
// share one; once shared it never changes (a master about to change shared
// arrays copies them first), so a draw thread draws it while the application
// thread makes the next version. The buffers are made on the first draw on
// each pipe (tdGLContext) and shared by every context of that pipe; the last
// reference deletes them, or leaves them to the next draw on a thread with
// a context of their pipe current.
class tgGeometryArrays : public tbMemBase {
public:
    tgGeometryArrays() = default;
    // A copy of other's arrays (not its buffers).
    explicit tgGeometryArrays(const tgGeometryArrays& other);
    tgGeometryArrays& operator=(const tgGeometryArrays&) = delete;

    std::vector<tbVec3<float>> vertices;
    std::vector<tbVec3<float>> normals;
    std::vector<float> colors;
    std::vector<float> texCoords;
    std::vector<std::uint32_t> indices;

    // Draws the arrays in the context current on the calling thread,
    // uploading them first if this is their first draw. Draw thread.
    void draw() const;
    // The arrays changed in place (only while nobody else holds them): the
    // next draw uploads them again.
    void invalidateBuffers() {
        for (auto& uploaded : m_uploaded) uploaded.store(false, std::memory_order_relaxed);
    }
    // Whether the arrays were ever handed to a clone (and so maybe to a draw
    // thread): such arrays are never changed again. Application thread.
    bool isShared() const { return m_shared; }
    void setShared() { m_shared = true; }

protected:
    ~tgGeometryArrays() override;

private:
    bool m_shared = false;
    // Per pipe (tdGLContext::MAX_PIPES).
    static constexpr int NUM_PIPES = 2;
    mutable std::mutex m_uploadLock;
    mutable unsigned int m_vertexBuffer[NUM_PIPES] = {};
    mutable unsigned int m_indexBuffer[NUM_PIPES] = {};
    mutable std::atomic<bool> m_uploaded[NUM_PIPES] = {};
};

// A mesh: vertex, normal, colour (RGBA) and texture-coordinate (s, t) arrays
// with a triangle index list and a render state (state 0). During culling it
// files one record into bin 0, or into the transparent bin (sorted by eye
// distance) when its state is transparent; a self-lit state gives the record
// flag 0x40. The host draws it from buffer objects, made in each context on
// the first draw and refilled when the geometry version changes; vertex
// colours drive the material (GL_COLOR_MATERIAL).
//
// The arrays live in a tgGeometryArrays that a clone shares with its master
// at the sync point (UPDATE_GEOMETRY) and a record holds while it is in
// flight, so the draw stage never reads arrays that are being changed.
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
    const std::vector<tbVec3<float>>& getVertices() const { return m_arrays->vertices; }
    const std::vector<tbVec3<float>>& getNormals() const { return m_arrays->normals; }
    const std::vector<float>& getColors() const { return m_arrays->colors; }
    const std::vector<float>& getTexCoords() const { return m_arrays->texCoords; }
    const std::vector<std::uint32_t>& getIndices() const { return m_arrays->indices; }
    // The current version of the arrays (what a record of this node draws).
    tgGeometryArrays* getArrays() const { return m_arrays.get(); }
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
    // The arrays to change: this node's own, or a copy when they are shared
    // (the copy leaves out the array named by skip, which the caller replaces).
    enum ArrayKind { ARRAY_NONE, ARRAY_VERTICES, ARRAY_NORMALS, ARRAY_COLORS, ARRAY_TEX_COORDS, ARRAY_INDICES };
    tgGeometryArrays& writableArrays(ArrayKind skip);

    tbRefPtr<tgGeometryArrays> m_arrays;
    std::uint32_t m_version = 1;
    tbRefPtr<tdTexture> m_stateTexture;
    int m_decalLevel = 0;
    float m_opacity = 1.0f;
};
