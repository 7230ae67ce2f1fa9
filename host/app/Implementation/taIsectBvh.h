#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/tbMemBase.h"
#include "host/base/tbVec3.h"

// A bounding-volume hierarchy over one geometry's triangles, in the
// geometry's local coordinates. Built once (a binary tree by the binned
// surface-area heuristic, collapsed into four-wide nodes so that a query
// walks half as many levels), then immutable: any number of threads may
// query it at the same time. It is a counted object so that a request in
// flight on a worker can keep it alive while the application thread
// replaces or drops it.
class taIsectBvh : public tbMemBase {
public:
    // A four-wide node, 128 bytes (two cache lines): the boxes of up to four
    // children side by side, then per child either a node index (count 0) or
    // a leaf's first triangle and triangle count. Unused slots have the child
    // EMPTY_CHILD and come after the used ones.
    struct alignas(64) Node {
        float boundsMin[3][4];
        float boundsMax[3][4];
        std::uint32_t child[4];
        std::uint32_t count[4];
    };
    static constexpr std::uint32_t EMPTY_CHILD = 0xFFFFFFFFu;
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
    // or null when there is nothing to build; throws std::bad_alloc when
    // memory runs out (nothing is left allocated).
    static taIsectBvh* build(const tbVec3<float>* vertices, std::size_t numVertices, const std::uint32_t* indices,
                             std::size_t numIndices);

    // Nearest hit of the segment origin + t direction with 0 <= t <= *tNearest.
    // On a hit, lowers *tNearest to the hit's t, writes the hit triangle's
    // front-face normal (not normalised, local coordinates) and returns true.
    bool intersect(const double origin[3], const double direction[3], double* tNearest, tbVec3<double>* normal) const;

    std::size_t getNumTriangles() const { return m_triangles.size(); }
    // Four-wide nodes (node 0 is the root).
    std::size_t getNumNodes() const { return m_nodes.size(); }
    std::size_t getNumLeaves() const { return m_numLeaves; }
    std::size_t getNumSkipped() const { return m_numSkipped; }
    // Depth of the deepest leaf in the binary tree the four-wide one was
    // collapsed from (a single leaf is depth 1).
    int getDepth() const { return m_depth; }
    // Bounds of everything in the hierarchy.
    tbVec3<float> getBoundsMin() const;
    tbVec3<float> getBoundsMax() const;

    // The traversal keeps a fixed stack; the builder never goes deeper.
    static constexpr int MAX_DEPTH = 60;
    // Largest triangle count of a leaf the heuristic may choose; more only when
    // the triangles cannot be split (identical centroids, depth limit).
    static constexpr std::uint32_t MAX_LEAF_TRIANGLES = 8;

protected:
    taIsectBvh() = default;
    ~taIsectBvh() override;
    taIsectBvh(const taIsectBvh&) = delete;
    taIsectBvh& operator=(const taIsectBvh&) = delete;

private:
    std::vector<Node> m_nodes;
    std::vector<Triangle> m_triangles;
    std::size_t m_numSkipped = 0;
    std::size_t m_numLeaves = 0;
    int m_depth = 0;
};
