#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbMatrix.h"
#include "host/base/tbOptions.h"
#include "host/base/tbVec3.h"

class tgThreadBuffer;
class tgTraversalCull;

// Result of visiting a node in a traversal.
namespace tgTraversal {
enum Result {
    RESULT_PRUNE = 1,    // skip the node's children
    RESULT_STOP = 2,     // end the whole traversal
    RESULT_CONTINUE = 4  // go on with the node's children (what an ordinary node returns)
};
}

// A bounding sphere. A node's sphere is in its parent's frame.
struct tgBoundingSphere {
    tbVec3<double> center;
    double radius = -1.0;  // negative: empty
    tgBoundingSphere() = default;
    tgBoundingSphere(const tbVec3<double>& c, double r) : center(c), radius(r) {}
    bool isEmpty() const { return radius < 0.0; }
    bool operator==(const tgBoundingSphere& o) const { return center == o.center && radius == o.radius; }
    bool operator!=(const tgBoundingSphere& o) const { return !(*this == o); }
    // Grows to enclose another sphere.
    void expandBy(const tgBoundingSphere& other);
    // Grows to enclose a point.
    void expandBy(const tbVec3<double>& point);
    // The sphere carried through an affine matrix (radius scaled by the largest axis scale).
    tgBoundingSphere transformed(const tbMatrix<double>& matrix) const;
};

// A scene-graph node: name, cull, render and intersection masks, a bounding
// sphere, children and parents, and the clone machinery that keeps the cull
// stage's copies in step with the master node.
//
// The application thread owns the master graph. The cull stage traverses
// clones (entry 0 of the clone array is the master, entry 1 the clone of
// clone graph 1). A master that changes something its clones need appends an
// update id to its thread buffer; tgCloneGraph::process calls
// syncWithMasterClone(id, clones) on each clone before a frame is culled.
// Node classes use update ids below 13; 13 and up are free for derived classes.
class tgNode : public tbBase {
public:
    // How a mask setter combines the value with the current mask.
    enum BitOp { BITOP_AND = 0, BITOP_OR = 1, BITOP_SET = 2, BITOP_CLEAR = 3 };

    // Cull, render and intersection masks. The host gives none of their bits
    // a meaning: an application gives each bit one (a kind of channel, a
    // sensor). A node is culled, with everything under it, in a channel whose
    // cull mask shares no bit with its own; geometry is not drawn in a channel
    // whose render mask shares none with its own; and an intersector sees no
    // node (nor anything under it) whose intersection mask shares none with
    // the intersector's.
    //
    // Every bit: the default of nodes, channels and intersectors.
    static constexpr unsigned int CULL_MASK_ALL = 0xFFFFFFFFu;
    static constexpr unsigned int RENDER_MASK_ALL = 0xFFFFFFFFu;
    static constexpr unsigned int ISECT_MASK_ALL = 0xFFFFFFFFu;
    // No bit: a node culled in every channel (how a DIS copy's lights go
    // dark), and a node out of every intersection (a lobe's carrier, so that
    // its beams find the ground instead of its body).
    static constexpr unsigned int CULL_MASK_NONE = 0u;
    static constexpr unsigned int ISECT_MASK_NONE = 0u;

    // The clone graph the cull stage traverses.
    static constexpr int CULL_CLONE_INDEX = 1;
    // Clone-graph masks of addChild: bit 1 << i mirrors the child in clone
    // graph i.
    //
    // Bit value 1 stands for the master graph, which has every child whatever
    // the mask says.
    static constexpr unsigned int CHILD_MASK_MASTER = 1u << 0;
    // Bit value 2 mirrors the child in the cull stage's graph
    // (CULL_CLONE_INDEX): without it no channel culls or draws the child.
    static constexpr unsigned int CHILD_MASK_CULL = 1u << CULL_CLONE_INDEX;
    // Bit value 4 is clone graph 2, which this host does not make (and the
    // other bits graphs 3 to 31, which it does not make either).
    static constexpr unsigned int CHILD_MASK_GRAPH_2 = 1u << 2;
    // Every clone graph.
    static constexpr unsigned int CHILD_MASK_ALL = 0xFFFFFFFFu;
    // The mask the host, the module and configuration files add children
    // with: every graph but graph 2 (0xFFFFFFFB).
    static constexpr unsigned int CHILD_MASK_DEFAULT = CHILD_MASK_ALL & ~CHILD_MASK_GRAPH_2;

    // Update ids of the host's node classes.
    enum UpdateId {
        UPDATE_MASKS = 1,
        UPDATE_BOUNDS = 2,
        UPDATE_CHILDREN = 3,
        UPDATE_TRANSFORM_MATRIX = 4,
        UPDATE_GEOMETRY = 5,
        UPDATE_STATE = 6,
        UPDATE_NAME = 7,
        UPDATE_FIRST_FREE = 13,
        // A new clone is brought in step by syncing every id from 1 to this one.
        UPDATE_LAST_INITIAL = 31
    };

    // Number of entries of a clone array: the master and clone graph 1.
    static constexpr int NUM_CLONE_SLOTS = 2;
    // Levels below the starting node that makeCopy and compare go down (they
    // recurse, one level a call); a deeper graph is refused with a message.
    // Every other walk of the graph loops over a stack of its own and takes
    // graphs of any depth.
    static constexpr int MAX_COPY_DEPTH = 1000;

    // A master node; buffer is the thread buffer its changes go to (may be null:
    // the node gets the application's buffer when it joins a culled graph).
    explicit tgNode(tgThreadBuffer* buffer);
    // A new tgNode, held by whoever keeps it (every class is made with create()).
    static tgNode* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    static int getOptionIndex();

    // Sets the name; clones follow.
    void setName(const char* name, bool copy = true) override;

    // Masks. setXMask(mask, op, propagate): combine mask into the node's mask
    // with op (a BitOp); with propagate true, also into every descendant's.
    virtual void setCullMask(unsigned int mask, int op, bool propagate);
    virtual void setRenderMask(unsigned int mask, int op, bool propagate);
    virtual void setIsectMask(unsigned int mask, int op, bool propagate);
    unsigned int getCullMask() const { return m_cullMask; }
    unsigned int getRenderMask() const { return m_renderMask; }
    unsigned int getIsectMask() const { return m_isectMask; }

    // Bounds, in the parent's frame. A node with static bounds keeps what
    // setBounds gave it; others compute theirs from their content on demand.
    // propagate true marks the ancestors' bounds for recomputation.
    virtual void setBounds(const tgBoundingSphere& sphere, bool propagate);
    virtual const tgBoundingSphere& getBounds() const;
    void setStaticBoundsEnable(bool enable, bool propagate);
    bool getStaticBoundsEnable() const { return m_staticBounds; }
    // Marks the bounds of this node and its ancestors for recomputation.
    void dirtyBounds();

    // Children. addChild inserts at position (-1: at the end); mask selects
    // the clone graphs that mirror the child (bit 1 << i for graph i; the
    // master always has it). The node keeps a reference to each child.
    // Returns 1, or -32767 for a null child, a child already present or a cycle.
    virtual int addChild(tgNode* child, int position, unsigned int mask);
    // Removes the child from the node and from every clone graph (the mask is
    // accepted for symmetry). Returns 1, or -32767 when it is not a child.
    virtual int removeChild(tgNode* child, unsigned int mask);
    int getNumChildren() const { return int(m_children.size()); }
    tgNode* getChild(int index) const;
    // The clone-graph mask the child was added with.
    unsigned int getChildMask(int index) const;
    int getNumParents() const { return int(m_parents.size()); }
    tgNode* getParent(int index) const;

    // The cull visit of this node (the cull stage calls it on clones). The
    // default files nothing and returns RESULT_CONTINUE.
    virtual tgTraversal::Result cull(tgTraversalCull* traversal) const;
    // The matrix this node applies to its children, or null (plain nodes).
    virtual const tbMatrix<double>* getCullMatrix() const { return nullptr; }

    // A deep copy under options, or null on failure (the copy has no thread buffer).
    virtual tgNode* makeCopy(const tgu::Options& options) const;
    // True when node has this node's class type and equals it under options.
    virtual bool compare(const tgNode* node, const tgu::Options& options) const;

    // Node types: registerNode gives a class type its node id (1 and up; the
    // same id when registered again); unregisterNode forgets the type.
    static int registerNode(tbClassType* classType);
    static int unregisterNode(tbClassType* classType);
    static bool isRegisteredNode(const tbClassType* classType);
    virtual int getNodeId() const;
    static int getStaticNodeId();

    tgThreadBuffer* getThreadBuffer() const { return m_threadBuffer; }
    // The clone array shared by a master and its clones (entry 0 the master,
    // null once the master is gone); null for a node never cloned.
    tgNode** getClones() const { return m_clones; }
    // Entry 0 of the clone array, or this node when it has none.
    tgNode* getMaster() const;
    // The clone of this master in a clone graph, or null.
    tgNode* getClone(int index) const;
    bool isClone() const { return m_cloneIndex > 0; }
    int getCloneIndex() const { return m_cloneIndex; }

    // Intersectors name nodes as their targets without keeping them alive
    // (a reference would tie a scene to the lobes inside it in a cycle).
    // They count themselves here, and a node that dies while counted calls
    // the target-gone hook, which clears the intersectors' targets.
    using TargetGoneHook = void (*)(const tgNode* node);
    static void setTargetGoneHook(TargetGoneHook hook);
    void addTargetUse() const { m_targetUses.fetch_add(1, std::memory_order_relaxed); }
    void dropTargetUse() const { m_targetUses.fetch_sub(1, std::memory_order_relaxed); }

protected:
    // Clone constructor: joins the clone array at index (the master made the array).
    tgNode(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgNode() override;

    // Makes this master's clone for clone graph index, whose changes go to
    // buffer. Derived classes return their own type; null on allocation failure.
    virtual tgNode* createClone(int index, tgThreadBuffer* buffer) const;
    // Brings this clone in step with its master (nodes[0]) for one update id.
    virtual void syncWithMasterClone(int id, tgNode** nodes);
    // Appends an update id to the node's thread buffer, when it has one.
    void appendUpdate(int id);

    // Copies the tgNode level of source into this node; 1, or -32767 on failure.
    int copyNodeLevel(const tgNode* source, const tgu::Options& options);
    // Compares the tgNode level.
    bool compareNodeLevel(const tgNode* other, const tgu::Options& options) const;
    // Marks this node's bounds and its ancestors' for recomputation, also when
    // this node's were already marked (its content changed under it).
    void invalidateBounds();
    // Computes the bounds of a node without static bounds (children; geometry adds its vertices).
    virtual tgBoundingSphere computeBounds() const;

private:
    friend class tgThreadBuffer;
    friend class tgCloneGraph;

    // A new clone array whose entry 0 is master (shared with its clones).
    static tgNode** makeCloneArray(tgNode* master);
    void syncChildren(tgNode** nodes);
    void detachChildren();
    bool isAncestorOf(const tgNode* node) const;
    // Calls the mask setter, without propagation, on every descendant.
    void setOnDescendants(void (tgNode::*setter)(unsigned int, int, bool), unsigned int mask, int op);
    // Computes the dirty bounds of this node and of its dirty descendants,
    // children first.
    void updateBounds() const;
    // Drops the holder's reference to node. A last reference is dropped by
    // the outermost such call on the thread, so that destroying a deep graph
    // (each node releasing its children) does not recurse.
    static void releaseNode(tbRefPtr<tgNode> node);
    // Keeps the master's reference on its clone in clone graph index (in the
    // clone array, released when the master dies).
    static void holdClone(tgNode* clone, int index);
    // A fresh mark for a walk that visits each node once (two in a row).
    static std::uint64_t newWalkMarks();

    tgThreadBuffer* m_threadBuffer = nullptr;
    tgNode** m_clones = nullptr;
    int m_cloneIndex = 0;
    // Update ids queued in the thread buffer (coalesced appends), one bit per id below 64.
    std::uint64_t m_pendingUpdates = 0;
    unsigned int m_cullMask = CULL_MASK_ALL;
    unsigned int m_renderMask = RENDER_MASK_ALL;
    unsigned int m_isectMask = ISECT_MASK_ALL;
    mutable std::atomic<int> m_targetUses{0};
    bool m_staticBounds = false;
    mutable bool m_boundsDirty = true;
    mutable tgBoundingSphere m_bounds;
    std::vector<tbRefPtr<tgNode>> m_children;
    std::vector<unsigned int> m_childMasks;
    std::vector<tgNode*> m_parents;
    // The walk that last visited the node (newWalkMarks), and the link of
    // the thread's list of nodes whose last reference is to be dropped.
    mutable std::uint64_t m_walkMark = 0;
    tgNode* m_releaseNext = nullptr;
    // The link of the thread's list of new clones waiting for their first sync.
    tgNode* m_syncNext = nullptr;
};
