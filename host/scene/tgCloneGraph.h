#pragma once

#include <vector>

#include "host/base/tbLock.h"
#include "host/base/tbMemBase.h"

class tgNode;
class tgThreadBuffer;

// The cull stage's view of the scene: the roots the frame loop culls, the
// application thread's buffer, and the clone graph (index 1) that mirrors the
// master graph below those roots.
//
// Masters get their clones when they join a culled graph: a root added here,
// or a child added (at any depth) below a node that already has a clone. The
// clones are made, linked and brought in step during process(), at the
// frame's sync point, so that the cull stage never reads a master.
class tgCloneGraph {
public:
    // The process-wide clone graph (made on first use, never destroyed, so
    // that nodes held by library statics can still leave its buffer).
    static tgCloneGraph* instance();

    // The buffer of the application thread: masters without a buffer of their
    // own get it when they are cloned.
    tgThreadBuffer* getApplicationBuffer() const { return m_appBuffer; }

    // Makes a master a culled root (counted: add twice, remove twice). The
    // graph keeps a reference while the node is a root. Application thread.
    void addRoot(tgNode* root);
    // Returns 1, or -32767 when node is not a root. A root removed for the
    // last time keeps its reference until the next sync point: a cull of a
    // frame in flight may still walk its clone.
    int removeRoot(tgNode* root);
    bool isRoot(const tgNode* node) const;

    // The sync point: processes the application buffer, makes the clones of
    // new roots and refreshes the clone graph's bounds. Returns the number of
    // buffer entries run.
    int process();

    // The clone of master in clone graph index, made (with its subtree) and
    // brought in step when it does not exist yet. Only at the sync point.
    static tgNode* ensureClone(tgNode* master, int index);

private:
    tgCloneGraph();
    // Brings a new clone in step (every update id), with the clones its
    // subtree asks for, without recursion.
    static void syncNewClone(tbRefPtr<tgNode> clone);

    struct Root {
        tbRefPtr<tgNode> node;
        int count;
    };
    tgThreadBuffer* m_appBuffer;
    mutable tbLock m_lock;
    std::vector<Root> m_roots;
    // Roots removed since the last sync point, released by the next one.
    std::vector<tbRefPtr<tgNode>> m_removedRoots;
};
