#pragma once

#include <cstddef>
#include <vector>

#include "host/base/tbMatrix.h"
#include "host/base/tbPlane.h"
#include "host/render/tdRenderElements.h"

class tgChannel;
class tgChannelBinMgr;
class tgNode;
struct tgBoundingSphere;

// The cull traversal of one channel over the clone graph: tests each node's
// cull mask and bounds against the channel's frustum, accumulates the world
// matrix of the transforms passed, and calls each visible node's cull, which
// files records into the channel's bins. Cull thread of the channel.
class tgTraversalCull {
public:
    tgTraversalCull();
    tgTraversalCull(const tgTraversalCull&) = delete;
    tgTraversalCull& operator=(const tgTraversalCull&) = delete;

    // Prepares a traversal for a channel (frustum, view) and runs it from root.
    void traverse(tgChannel* channel, const tgNode* root);

    tgChannel* getChannel() const { return m_channel; }
    tgChannelBinMgr* getChannelBinMgr() const;
    unsigned int getRenderMask() const { return m_renderMask; }
    // The world matrix of the node being culled (its children's frame).
    const tbMatrix<double>& getWorldMatrix() const { return worldOf(m_worldFrame); }
    // The model-view of the node being culled: world, then world to eye,
    // then the eye axes; in single precision for a record.
    const tdTransform::ElementModelView& getModelView() const;
    // Distance from the eye of a point in the node's frame (transparent sort).
    double getEyeDistance(const tbVec3<double>& point) const;
    // True when the world matrix scales (records then renormalise normals).
    bool getWorldScales() const;

    // A pointer that one kind of node may keep for the rest of a traversal,
    // under a key of its own (any address of that kind's): nodes of that kind
    // that would each look up the same per-channel object look it up once.
    // One key at a time (another replaces it); every traversal starts without.
    void* getCullData(const void* key) const { return key == m_cullDataKey ? m_cullData : nullptr; }
    void setCullData(const void* key, void* data) {
        m_cullDataKey = key;
        m_cullData = data;
    }

    int getNumVisited() const { return m_visited; }
    int getNumPruned() const { return m_pruned; }

private:
    // One node on the way down: the next child to visit, and the frame whose
    // matrix is the world matrix of the node's children (its own when the
    // node has a matrix, else its parent's; -1: the identity).
    struct Frame {
        const tgNode* node = nullptr;
        int nextChild = 0;
        std::ptrdiff_t worldFrame = -1;
        // A node's own world matrix (local times its parent frame's world) is
        // worked out when first asked for: by a child's bounds test or by the
        // node's cull. A leaf transform, a lobe say, never needs it.
        const tbMatrix<double>* local = nullptr;
        std::ptrdiff_t parentWorld = -1;
        bool worldReady = false;
        // The largest axis scale of world, for the children's bounds.
        bool scaleReady = false;
        double scale = 1.0;
        tbMatrix<double> world;
    };
    // Visits node under the world matrix of frame parentWorld and, unless it
    // is pruned, pushes its frame. false: stop the traversal.
    bool enter(const tgNode* node, std::ptrdiff_t parentWorld);
    const tbMatrix<double>& worldOf(std::ptrdiff_t frame) const;
    bool isVisible(const tgBoundingSphere& sphere) const;
    // A child's bounds in the world, under the matrix of frame parentWorld:
    // what tgBoundingSphere::transformed gives, with the frame's scale
    // worked out once for all its children.
    tgBoundingSphere worldBounds(const tgBoundingSphere& bounds, std::ptrdiff_t parentWorld) const;

    tgChannel* m_channel = nullptr;
    tgChannelBinMgr* m_binMgr = nullptr;
    unsigned int m_cullMask = 0xFFFFFFFFu;
    unsigned int m_renderMask = 0xFFFFFFFFu;
    tbPlane<double> m_planes[6];
    tbMatrix<double> m_worldToGL;
    tbVec3<double> m_eye;
    std::ptrdiff_t m_worldFrame = -1;  // the frame whose matrix is the culled node's world
    mutable bool m_modelViewValid = false;
    mutable tdTransform::ElementModelView m_modelView;
    int m_visited = 0;
    int m_pruned = 0;
    const void* m_cullDataKey = nullptr;
    void* m_cullData = nullptr;
    // The path from the root to the node being visited. A loop over this
    // stack, not recursion, walks the graph, so any depth is culled; it keeps
    // its memory from frame to frame, so a warm cull allocates nothing.
    mutable std::vector<Frame> m_stack;
    std::size_t m_depth = 0;  // frames in use
};
