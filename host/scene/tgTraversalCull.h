#pragma once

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
    const tbMatrix<double>& getWorldMatrix() const { return *m_world; }
    // The model-view of the node being culled: world, then world to eye,
    // then the eye axes; in single precision for a record.
    const tdTransform::ElementModelView& getModelView() const;
    // Distance from the eye of a point in the node's frame (transparent sort).
    double getEyeDistance(const tbVec3<double>& point) const;
    // True when the world matrix scales (records then renormalise normals).
    bool getWorldScales() const;

    int getNumVisited() const { return m_visited; }
    int getNumPruned() const { return m_pruned; }

private:
    // false: stop the whole traversal.
    bool visit(const tgNode* node, const tbMatrix<double>& parentWorld);
    bool isVisible(const tgBoundingSphere& sphere) const;

    tgChannel* m_channel = nullptr;
    unsigned int m_cullMask = 0xFFFFFFFFu;
    unsigned int m_renderMask = 0xFFFFFFFFu;
    tbPlane<double> m_planes[6];
    tbMatrix<double> m_worldToGL;
    tbVec3<double> m_eye;
    const tbMatrix<double>* m_world = nullptr;
    mutable bool m_modelViewValid = false;
    mutable tdTransform::ElementModelView m_modelView;
    int m_visited = 0;
    int m_pruned = 0;
};
