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
    root->ref();
    m_roots.push_back(Root{root, 1});
}

int tgCloneGraph::removeRoot(tgNode* root) {
    tgNode* released = nullptr;
    {
        tbLockGuard guard(m_lock);
        auto it = std::find_if(m_roots.begin(), m_roots.end(), [root](const Root& r) { return r.node == root; });
        if (it == m_roots.end()) return TB_FAILURE;
        if (--it->count == 0) {
            released = it->node;
            m_roots.erase(it);
        }
    }
    if (released) released->unref();
    return TB_SUCCESS;
}

bool tgCloneGraph::isRoot(const tgNode* node) const {
    tbLockGuard guard(m_lock);
    for (const Root& r : m_roots)
        if (r.node == node) return true;
    return false;
}

int tgCloneGraph::process() {
    int count = m_appBuffer->process();
    tbLockGuard guard(m_lock);
    for (const Root& r : m_roots) {
        tgNode* clone = ensureClone(r.node, tgNode::CULL_CLONE_INDEX);
        // Bounds are computed here, at the sync point, so that cull threads
        // only read them.
        if (clone) clone->getBounds();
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
        // A createClone that did not join the array: not a usable clone.
        clone->ref();
        clone->unref();
        return nullptr;
    }
    clone->ref();  // the master's reference, released when the master dies
    for (int id = 1; id <= tgNode::UPDATE_LAST_INITIAL; ++id) clone->syncWithMasterClone(id, master->m_clones);
    return clone;
}
