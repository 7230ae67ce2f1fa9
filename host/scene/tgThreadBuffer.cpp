/*
 * Collects changes to master nodes under a lock and replays them on the clones in batches. process
 * swaps the whole queue out and runs it with the lock released, so a clone that appends while
 * syncing does not find the lock held; its entry joins the next batch. The bits in a node's
 * m_pendingUpdates keep repeats out of the queue.
 */
#include "host/scene/tgThreadBuffer.h"

#include "host/scene/tgNode.h"

tgThreadBuffer::tgThreadBuffer() = default;
tgThreadBuffer::~tgThreadBuffer() = default;

void tgThreadBuffer::appendUpdate(tgNode* node, int id, void* data, bool coalesce) {
    if (!node) return;
    tbLockGuard guard(m_lock);
    if (coalesce && id >= 0 && id < 64) {
        // Id 3 gives the bit value 8. Ids outside 0 to 63 have no bit and are queued every time.
        const std::uint64_t bit = std::uint64_t(1) << unsigned(id);
        if (node->m_pendingUpdates & bit) return;
        node->m_pendingUpdates |= bit;
    }
    m_entries.push_back(Entry{node, id, data});
}

int tgThreadBuffer::process() {
    int count = 0;
    for (;;) {
        {
            tbLockGuard guard(m_lock);
            if (m_entries.empty()) break;
            // Swapping keeps the capacity of both vectors: no allocation once warm.
            m_running.swap(m_entries);
            // Cleared before the batch runs, so a change made meanwhile queues again instead of
            // passing for a repeat.
            for (const Entry& e : m_running) e.node->m_pendingUpdates = 0;
        }
        for (std::size_t i = 0; i < m_running.size(); ++i) {
            tgNode* node = m_running[i].node;
            if (!node) continue;  // died while the batch ran
            tgNode** clones = node->getClones();
            if (clones && !node->isClone()) {
                // Slot 0 holds the master, the source of the sync.
                for (int c = 1; c < tgNode::NUM_CLONE_SLOTS; ++c)
                    if (tgNode* clone = clones[c]) clone->syncWithMasterClone(m_running[i].id, clones);
            }
            ++count;
        }
        tbLockGuard guard(m_lock);
        m_running.clear();
    }
    return count;
}

std::size_t tgThreadBuffer::size() const {
    tbLockGuard guard(m_lock);
    return m_entries.size();
}

void tgThreadBuffer::removeNode(tgNode* node) {
    tbLockGuard guard(m_lock);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].node != node) m_entries[kept++] = m_entries[i];
    m_entries.resize(kept);
    // process walks this batch by index, so entries are nulled in place; erasing would shift the
    // rest.
    for (Entry& e : m_running)
        if (e.node == node) e.node = nullptr;
}
