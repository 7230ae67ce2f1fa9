#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/tbMemBase.h"
#include "host/base/tbVec3.h"

// A bounding-volume hierarchy over one geometry's triangles, in the
// geometry's local coordinates. Built once (binned surface-area heuristic),
// then immutable: any number of threads may query it at the same time. It is
// a counted object so that a request in flight on a worker can keep it alive
// while the application thread replaces or drops it.
class taIsectBvh : public tbMemBase {
public:
    // Flattened node: an interior node's children are at leftOrFirst and
    // leftOrFirst + 1; a leaf (count > 0) covers triangles [leftOrFirst,
    // leftOrFirst + count). 32 bytes; two siblings fill one cache line.
    struct Node {
        float boundsMin[3];
        std::uint32_t leftOrFirst;
        float boundsMax[3];
        std::uint32_t count;
    };
    // A triangle's corners, copied in traversal order so that a leaf's
    // triangles are contiguous in memory.
    struct Triangle {
        float v0[3];
        float v1[3];
        float v2[3];
    };

    // Builds the hierarchy over a triangle list. Triangles with an index out of
    // range, a corner that is not finite, or no area are left out (their count
    // is reported by getNumSkipped). Returns a new object without references,
    // or null when there is nothing to build or no memory.
    static taIsectBvh* build(const tbVec3<float>* vertices, std::size_t numVertices, const std::uint32_t* indices,
                             std::size_t numIndices);

    // Nearest hit of the segment origin + t direction with 0 <= t <= *tNearest.
    // On a hit, lowers *tNearest to the hit's t, writes the hit triangle's
    // front-face normal (not normalised, local coordinates) and returns true.
    bool intersect(const double origin[3], const double direction[3], double* tNearest,
                   tbVec3<double>* normal) const;

    std::size_t getNumTriangles() const { return m_triangles.size(); }
    // Nodes in use (the root's pair has one unused slot).
    std::size_t getNumNodes() const { return m_pairs.empty() ? 0 : 2 * m_pairs.size() - 1; }
    std::size_t getNumSkipped() const { return m_numSkipped; }
    // Depth of the deepest leaf (the root alone is depth 1).
    int getDepth() const { return m_depth; }
    // Bounds of everything in the hierarchy.
    tbVec3<float> getBoundsMin() const;
    tbVec3<float> getBoundsMax() const;

    // The traversal keeps a fixed stack; the builder never goes deeper.
    static constexpr int MAX_DEPTH = 60;

protected:
    taIsectBvh() = default;
    ~taIsectBvh() override;
    taIsectBvh(const taIsectBvh&) = delete;
    taIsectBvh& operator=(const taIsectBvh&) = delete;

private:
    // Siblings share one cache line: node i is slot i & 1 of pair i >> 1.
    // The root is node 0; node 1 is unused, so every child pair starts even.
    struct alignas(64) NodePair {
        Node node[2];
    };
    Node& nodeAt(std::uint32_t i) { return m_pairs[i >> 1].node[i & 1]; }
    const Node& nodeAt(std::uint32_t i) const { return m_pairs[i >> 1].node[i & 1]; }

    std::vector<NodePair> m_pairs;
    std::vector<Triangle> m_triangles;
    std::size_t m_numSkipped = 0;
    int m_depth = 0;
};
