#pragma once

#include <embree3/rtcore.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/app/Implementation/taIsectDevice.h"
#include "host/base/tbMemBase.h"
#include "host/scene/tgGeometry.h"

// One geometry's triangles as Embree holds them: a bottom-level scene of one
// triangle mesh in the geometry's local coordinates, instanced by the
// top-level scenes wherever the geometry is placed.
struct taIsectMesh {
    RTCScene scene = nullptr;        // null: no valid triangles, or not built yet
    const float* corners = nullptr;  // the valid triangles' corners, 9 floats each; lives with scene
    std::uint32_t numTriangles = 0;
    float boundsLo[3] = {0.0f, 0.0f, 0.0f};  // local box of the valid triangles
    float boundsHi[3] = {0.0f, 0.0f, 0.0f};
    std::size_t numSkipped = 0;    // triangles left out (bad index, corner or no area)
    std::uint64_t uploadPass = 0;  // the pass whose request uploads it (one upload a pass)

    taIsectMesh() = default;
    ~taIsectMesh();
    taIsectMesh(const taIsectMesh&) = delete;
    taIsectMesh& operator=(const taIsectMesh&) = delete;
    // Releases the Embree scene.
    void reset();
};

// A geometry's arrays copied on the application thread into Embree buffers,
// for the executing thread to build the mesh from.
struct taIsectUpload {
    taIsectMesh* mesh = nullptr;
    const tgGeometry* geometry = nullptr;  // the cache key, compared only
    std::uint32_t version = 0;
    RTCBuffer vertices = nullptr;  // numVertices x y z floats, padded for Embree's wide loads
    RTCBuffer indices = nullptr;   // numTriangles triples, cleaned in place when built
    std::size_t numVertices = 0;
    std::size_t numTriangles = 0;

    // Builds the mesh from the buffers: triangles with an index out of range,
    // a corner that is not finite or beyond Embree's range, or no area are
    // left out. Throws taIsectError when Embree fails (the mesh is then
    // empty). The buffers can be released afterwards.
    void build(RTCDevice device);
    // Releases the buffers.
    void release();
};

// The top-level scene of one target (and one set of up to 32 isector masks):
// one Embree user geometry whose primitives are the places of the target's
// geometry that has triangles. Each primitive's box holds its place's world
// box; a primitive's intersection transforms the segment into the
// geometry's own coordinates in double and traces the mesh's scene there, so
// that a geometry far from the origin keeps its precision. A place that
// moves gets a box padded by its own size, so that it can go on moving
// without the hierarchy being built again every frame (a build allocates).
// Boxes are in world coordinates less an anchor point, for the same reason.
struct taIsectPlacement;
struct taIsectTop {
    struct Primitive {
        float lo[3] = {0.0f, 0.0f, 0.0f};  // the box the hierarchy was built with
        float hi[3] = {0.0f, 0.0f, 0.0f};
        std::uint32_t placement = 0;  // the request's placement (from the target's first)
        RTCScene mesh = nullptr;      // the mesh scene it was placed with (compared only)
    };
    static constexpr std::uint32_t NO_DIRECT = 0xFFFFFFFFu;
    RTCScene scene = nullptr;
    RTCGeometry geometry = nullptr;
    // A target with exactly one placement that has triangles (a terrain
    // under its transform, moving or not) is traced straight through that
    // mesh's scene: the segment goes into the geometry's coordinates in
    // double and Embree traces it there, with neither a top-level traversal
    // nor the callback. This is that placement (from the target's first),
    // or NO_DIRECT; the user geometry below is then left as it was.
    std::uint32_t direct = NO_DIRECT;
    unsigned int numCommitted = 0;  // primitives in the committed hierarchy
    bool committed = false;
    bool hasAnchor = false;
    double anchor[3] = {0.0, 0.0, 0.0};
    std::vector<Primitive> primitives;
    // The executing request's placements of this target, while it executes.
    const taIsectPlacement* placements = nullptr;
    std::uint64_t lastPass = 0;

    taIsectTop() = default;
    ~taIsectTop();
    taIsectTop(const taIsectTop&) = delete;
    taIsectTop& operator=(const taIsectTop&) = delete;
    // Releases the scene and its geometry.
    void reset();
};

// A service's intersection state: the cache of the geometries it has met
// (keyed by the node, with a reference on it, so a key never stands for a
// deleted and reused address) with their Embree meshes, and the top-level
// scenes of the targets its isectors name. An entry is rebuilt when the
// geometry's version changes and dropped, with its node, when no pass has met
// it for getMaxAge() passes; a top-level scene likewise.
//
// Threading: one thread at a time. The application thread uses it while it
// snapshots a request, the executing thread (a worker or the application
// thread) while the request executes; the services never let the two overlap.
class taIsectScene {
public:
    taIsectScene();
    ~taIsectScene();
    taIsectScene(const taIsectScene&) = delete;
    taIsectScene& operator=(const taIsectScene&) = delete;

    // The shared Embree device, acquired on first use. Throws taIsectError
    // when Embree refuses one (the next call asks again: memory may have
    // come back).
    RTCDevice getDevice();

    // Starts a pass (one computation); drops entries and top-level scenes
    // not met during the last getMaxAge() passes.
    void beginPass();
    std::uint64_t getPass() const { return m_pass; }
    // The mesh of a geometry, marked as met in this pass (the entry keeps a
    // reference on the node from now on). *current is true when the mesh was
    // published for the geometry's present version; else it needs an upload.
    taIsectMesh* obtain(tgGeometry* geometry, bool* current);
    // Records that the mesh of a geometry now holds a version (counted as a
    // build). Ignored when the entry has gone meanwhile.
    void adopt(const tgGeometry* geometry, std::uint32_t version);
    // The top-level scene of a target and mask set, marked as used in this pass.
    taIsectTop* obtainTop(const tgNode* target, unsigned int maskSet);

    std::size_t size() const { return m_entries.size(); }
    // Passes an unused entry survives (at least 1).
    void setMaxAge(unsigned int passes) { m_maxAge = passes ? passes : 1; }
    unsigned int getMaxAge() const { return m_maxAge; }
    // Number of meshes built and published so far (for diagnostics and tests).
    std::uint64_t getNumBuilds() const { return m_numBuilds; }

private:
    struct Entry {
        tbRefPtr<tgGeometry> geometry;
        std::uint32_t version = 0;
        bool built = false;
        std::uint64_t lastPass = 0;
        taIsectMesh mesh;
    };
    struct TopKey {
        const tgNode* target;  // compared only, never followed
        unsigned int maskSet;
        bool operator==(const TopKey& other) const { return target == other.target && maskSet == other.maskSet; }
    };
    struct TopKeyHash {
        std::size_t operator()(const TopKey& key) const {
            return std::hash<const void*>()(key.target) ^ (std::size_t(key.maskSet) * 0x9E3779B97F4A7C15ull);
        }
    };

    RTCDevice m_device = nullptr;
    std::unordered_map<const tgGeometry*, Entry> m_entries;
    std::unordered_map<TopKey, taIsectTop, TopKeyHash> m_tops;
    std::uint64_t m_pass = 0;
    unsigned int m_maxAge = 64;
    std::uint64_t m_numBuilds = 0;
};
