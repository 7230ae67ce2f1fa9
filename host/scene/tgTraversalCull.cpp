/*
 * Walks a node graph depth first with an explicit stack and calls cull on the nodes that pass the
 * mask and frustum tests. traverse sets up the channel's view, and enter tests a node, pushes its
 * frame and lets it file its work. World matrices are worked out on demand and kept in the frames,
 * with nodes that have no matrix sharing an ancestor's. During its cull a node reads its matrices
 * through m_worldFrame, which the next node entered replaces.
 */
#include "host/scene/tgTraversalCull.h"

#include <algorithm>
#include <cmath>

#include "host/scene/tgChannel.h"
#include "host/scene/tgNode.h"

namespace {
const tbMatrix<double>& identity() {
    static const tbMatrix<double> m;
    return m;
}
}  // namespace

tgTraversalCull::tgTraversalCull() = default;

tgChannelBinMgr* tgTraversalCull::getChannelBinMgr() const { return m_binMgr; }

void tgTraversalCull::traverse(tgChannel* channel, const tgNode* root) {
    m_channel = channel;
    // The bins of the frame being culled (looked up once, not per node).
    m_binMgr = channel ? channel->getChannelBinMgr() : nullptr;
    m_visited = 0;
    m_pruned = 0;
    m_cullDataKey = nullptr;
    m_cullData = nullptr;
    m_worldFrame = -1;
    m_modelViewValid = false;
    if (!channel || !root) return;
    m_cullMask = channel->getCullMask();
    m_renderMask = channel->getRenderMask();
    channel->getWorldFrustumPlanes(m_planes);
    m_worldToGL = channel->getViewMatrixInverse();
    // Row vectors multiply from the left, so the view inverse applies first and the eye axes
    // second.
    m_worldToGL.postMultiply(tgChannel::getEyeAxesMatrix());
    m_eye = channel->getViewMatrix().getTranslate();
    m_depth = 0;
    if (enter(root, -1)) {
        while (m_depth > 0) {
            Frame& top = m_stack[m_depth - 1];
            if (top.nextChild >= top.node->getNumChildren()) {
                --m_depth;
                continue;
            }
            const tgNode* child = top.node->getChild(top.nextChild++);
            // Entering a child may grow the stack and move top, so top is not used after this
            // call; the loop fetches it again.
            if (child && !enter(child, top.worldFrame)) break;
        }
    }
    m_depth = 0;
    m_worldFrame = -1;
    m_modelViewValid = false;
}

bool tgTraversalCull::isVisible(const tgBoundingSphere& sphere) const {
    // Only a sphere wholly behind one plane is rejected: with radius 2, a value of -3 culls it and
    // -1 keeps it.
    for (const tbPlane<double>& plane : m_planes)
        if (plane.evaluate(sphere.center) < -sphere.radius) return false;
    return true;
}

const tbMatrix<double>& tgTraversalCull::worldOf(std::ptrdiff_t frame) const {
    if (frame < 0) return identity();
    Frame& own = m_stack[std::size_t(frame)];
    // A frame's parent is always ready: a node is entered only after its
    // parent's world matrix was asked for its bounds test.
    if (!own.worldReady) {
        own.world.multiply(*own.local, worldOf(own.parentWorld));
        own.worldReady = true;
        // Frames are reused, so the scale left from an earlier matrix must be dropped with it.
        own.scaleReady = false;
    }
    return own.world;
}

tgBoundingSphere tgTraversalCull::worldBounds(const tgBoundingSphere& bounds, std::ptrdiff_t parentWorld) const {
    if (parentWorld < 0) return bounds;
    // This must come before scaleReady is read, since worldOf clears that flag when it rebuilds
    // the matrix.
    const tbMatrix<double>& m = worldOf(parentWorld);
    Frame& frame = m_stack[std::size_t(parentWorld)];
    if (!frame.scaleReady) {
        const double sx = tbVec3<double>(m[0], m[1], m[2]).length2();
        const double sy = tbVec3<double>(m[4], m[5], m[6]).length2();
        const double sz = tbVec3<double>(m[8], m[9], m[10]).length2();
        // The rows are the transformed axes: lengths 1, 2 and 3 give scale 3, so a radius of 2
        // becomes 6.
        frame.scale = std::sqrt(std::max(sx, std::max(sy, sz)));
        frame.scaleReady = true;
    }
    return tgBoundingSphere(m.transformPoint(bounds.center), bounds.radius * frame.scale);
}

bool tgTraversalCull::enter(const tgNode* node, std::ptrdiff_t parentWorld) {
    ++m_visited;
    // No shared mask bit skips the node with its whole subtree; returning true lets the siblings
    // go on.
    if (!(node->getCullMask() & m_cullMask)) {
        ++m_pruned;
        return true;
    }
    const tgBoundingSphere& bounds = node->getBounds();
    if (bounds.isEmpty() || !isVisible(worldBounds(bounds, parentWorld))) {
        ++m_pruned;
        return true;
    }
    // Frames are kept and reused; a new one may move the others, which are
    // therefore named by index.
    if (m_depth == m_stack.size()) m_stack.emplace_back();
    Frame& frame = m_stack[m_depth];
    frame.node = node;
    frame.nextChild = 0;
    if (const tbMatrix<double>* local = node->getCullMatrix()) {
        frame.local = local;
        frame.parentWorld = parentWorld;
        frame.worldReady = false;
        frame.worldFrame = std::ptrdiff_t(m_depth);
    } else {
        // Without a matrix the children use the same world frame as this node; the matrix fields
        // keep old values that nothing reads.
        frame.worldFrame = parentWorld;
    }
    // Pushed before cull runs, so the node's own frame is in place when it asks for its matrices.
    ++m_depth;
    m_worldFrame = frame.worldFrame;
    m_modelViewValid = false;
    const tgTraversal::Result result = node->cull(this);
    if (result == tgTraversal::RESULT_STOP) return false;
    // Popping the frame skips the children only; the node has had its cull and is not counted in
    // m_pruned.
    if (result == tgTraversal::RESULT_PRUNE) --m_depth;
    return true;
}

const tdTransform::ElementModelView& tgTraversalCull::getModelView() const {
    if (!m_modelViewValid) {
        tbMatrix<double> mv;
        // Multiplied in double and narrowed afterwards, so large world and eye translations cancel
        // before precision is lost.
        mv.multiply(worldOf(m_worldFrame), m_worldToGL);
        for (int i = 0; i < 16; ++i) m_modelView.matrix[i] = float(mv[i]);
        m_modelViewValid = true;
    }
    return m_modelView;
}

double tgTraversalCull::getEyeDistance(const tbVec3<double>& point) const {
    return (worldOf(m_worldFrame).transformPoint(point) - m_eye).length();
}

bool tgTraversalCull::getWorldScales() const {
    const tbMatrix<double>& m = worldOf(m_worldFrame);
    for (int r = 0; r < 3; ++r) {
        const double len2 = tbVec3<double>(m(r, 0), m(r, 1), m(r, 2)).length2();
        // Squared lengths are compared, which spares the root: an axis scaled by 2 gives 4, a pure
        // rotation gives 1 within rounding.
        if (std::fabs(len2 - 1.0) > 1e-9) return true;
    }
    return false;
}
