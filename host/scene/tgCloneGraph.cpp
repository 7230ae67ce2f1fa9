#include "host/scene/tgCloneGraph.h"

#include <algorithm>

#include "host/base/tbStatus.h"
#include "host/scene/tgNode.h"
#include "host/scene/tgThreadBuffer.h"

tgCloneGraph* tgCloneGraph::instance() {
    static tgCloneGraph* graph = new tgCloneGraph;  // never destroyed: see the header
    return graph;
}

tgCloneGraph::tgCloneGraph() : m_appBuffer(new tgThreadBuffer) {}

void tgCloneGraph::addRoot(tgNode* root) {
    if (!root || root->isClone()) return;
    tbLockGuard guard(m_lock);
    for (Root& r : m_roots)
        if (r.node == root) {
            ++r.count;
            return;
        }
    m_roots.push_back(Root{root, 1});
}

int tgCloneGraph::removeRoot(tgNode* root) {
    tbLockGuard guard(m_lock);
    auto it = std::find_if(m_roots.begin(), m_roots.end(), [root](const Root& r) { return r.node == root; });
    if (it == m_roots.end()) return TB_FAILURE;
    if (--it->count == 0) {
        m_removedRoots.push_back(std::move(it->node));
        m_roots.erase(it);
    }
    return TB_SUCCESS;
}

bool tgCloneGraph::isRoot(const tgNode* node) const {
    tbLockGuard guard(m_lock);
    for (const Root& r : m_roots)
        if (r.node == node) return true;
    return false;
}

int tgCloneGraph::process() {
    // Roots removed since the last sync go first: no cull walks their clones
    // any more. Released outside the lock (a dying scene may remove roots).
    std::vector<tbRefPtr<tgNode>> removed;
    {
        tbLockGuard guard(m_lock);
        removed.swap(m_removedRoots);
    }
    removed.clear();
    int count = m_appBuffer->process();
    tbLockGuard guard(m_lock);
    for (const Root& r : m_roots) {
        tgNode* clone = ensureClone(r.node, tgNode::CULL_CLONE_INDEX);
        // Bounds are computed here, at the sync point, so that cull threads
        // only read them (below static nodes too).
        if (clone && clone->m_boundsDirty) clone->updateBounds();
    }
    return count;
}

tgNode* tgCloneGraph::ensureClone(tgNode* master, int index) {
    if (!master || master->isClone() || index <= 0 || index >= tgNode::NUM_CLONE_SLOTS) return nullptr;
    if (master->m_clones && master->m_clones[index]) return master->m_clones[index];
    if (!master->m_threadBuffer) master->m_threadBuffer = instance()->m_appBuffer;
    if (!master->m_clones) {
        // The master's clone array; tgNode's clone constructor joins it.
        tgNode** clones = tgNode::makeCloneArray(master);
        master->m_clones = clones;
    }
    tgNode* clone = master->createClone(index, nullptr);
    if (!clone) return nullptr;
    if (master->m_clones[index] != clone) {
        // A createClone that did not join the array: not a usable clone, and
        // destroyed with the holder.
        const tbRefPtr<tgNode> discarded = clone;
        return nullptr;
    }
    tgNode::holdClone(clone, index);
    syncNewClone(clone);
    return clone;
}

namespace {
// Clones made during a sync that wait for their own first sync, linked
// through m_syncNext (plain thread-locals: no storage to outlive).
thread_local tgNode* t_pendingHead = nullptr;
thread_local bool t_syncingNewClones = false;
}  // namespace

void tgCloneGraph::syncNewClone(tbRefPtr<tgNode> clone) {
    // A new clone is brought in step by syncing every id; its children's sync
    // asks for their clones, whose sync asks for theirs, one call deeper per
    // level of the subtree. The clones asked for meanwhile wait in the
    // thread's list (which keeps a reference on each) and are synced by the
    // outermost call, which returns with the whole subtree in step.
    tgNode* queued = clone.release();
    queued->m_syncNext = t_pendingHead;
    t_pendingHead = queued;
    if (t_syncingNewClones) return;
    t_syncingNewClones = true;
    while (tgNode* next = t_pendingHead) {
        t_pendingHead = next->m_syncNext;
        next->m_syncNext = nullptr;
        for (int id = 1; id <= tgNode::UPDATE_LAST_INITIAL; ++id)
            if (next->m_clones) next->syncWithMasterClone(id, next->m_clones);
        tgNode::releaseNode(tbRefPtr<tgNode>::adopt(next));
    }
    t_syncingNewClones = false;
}
