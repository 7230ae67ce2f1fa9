#pragma once

#include <cstddef>
#include <vector>

#include "host/base/tbLock.h"

class tgNode;

// The queue of changes a thread makes to master nodes, for their clones.
// A master that changes something its clones need appends (node, update id);
// before a frame is culled the host processes the queue: for each entry, in
// the order of appending, it calls syncWithMasterClone(id, clones) on every
// clone of the node. The queue holds no reference on its nodes: a node that
// dies takes its entries out (tgNode's destructor).
//
// appendUpdate may be called from any thread; process runs at the frame's
// sync point, when no cull or draw stage reads the clones.
class tgThreadBuffer {
public:
    tgThreadBuffer();
    ~tgThreadBuffer();
    tgThreadBuffer(const tgThreadBuffer&) = delete;
    tgThreadBuffer& operator=(const tgThreadBuffer&) = delete;

    // Queues update id for node. data is an opaque payload kept with the entry
    // (the host's nodes pass null). With coalesce true an entry of the same
    // (node, id) that is still queued is not queued again (ids below 64).
    void appendUpdate(tgNode* node, int id, void* data, bool coalesce);
    // Runs every queued entry (see above) and empties the queue; entries
    // appended while processing (by clones syncing) run in the same call.
    // Returns the number of entries run.
    int process();
    // Number of entries queued.
    std::size_t size() const;
    // Drops every entry of node (its destructor calls this).
    void removeNode(tgNode* node);

private:
    struct Entry {
        tgNode* node;
        int id;
        void* data;
    };
    mutable tbLock m_lock;
    std::vector<Entry> m_entries;
    std::vector<Entry> m_running;
};
