#pragma once

#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbOptions.h"
#include "host/base/tbVec3.h"

class tgThreadBuffer;
class tgTraversalCull;

// Result of visiting a node in a traversal.
namespace tgTraversal {
enum Result { RESULT_CONTINUE = 0, RESULT_PRUNE = 1, RESULT_STOP = 2, RESULT_DONE = 4 };
}

// A bounding sphere.
struct tgBoundingSphere {
    tbVec3<double> center;
    double radius = -1.0;  // negative: empty
    bool isEmpty() const { return radius < 0.0; }
    bool operator==(const tgBoundingSphere& o) const { return center == o.center && radius == o.radius; }
    // Grows to enclose another sphere.
    void expandBy(const tgBoundingSphere& other);
};

// A scene-graph node: name, cull, render and intersection masks, a bounding
// sphere, children and parents, and the clone machinery that keeps per-thread
// copies in step with the master node.
//
// The application thread owns the master graph. The cull stage traverses
// clones (entry 0 of the clone array is the master); a master that changes
// something its clones need appends an update id to its thread buffer, and
// the host calls syncWithMasterClone(id, clones) on each clone before a frame
// is culled. Node classes use update ids below 13; 13 and up are free for
// derived classes.
class tgNode : public tbBase {
public:
    // How a mask setter combines the value with the current mask.
    enum BitOp { BITOP_AND = 0, BITOP_OR = 1, BITOP_SET = 2, BITOP_CLEAR = 3 };

    // Update ids of the node level.
    enum UpdateId {
        UPDATE_MASKS = 1,
        UPDATE_BOUNDS = 2,
        UPDATE_CHILDREN = 3,
        UPDATE_TRANSFORM_MATRIX = 4,
        UPDATE_GEOMETRY = 5,
        UPDATE_STATE = 6,
        UPDATE_FIRST_FREE = 13
    };

    explicit tgNode(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    static int getOptionIndex();

    // Masks. setXMask(mask, op, propagate): combine mask into the node's mask
    // with op; with propagate true, also into every descendant's.
    virtual void setCullMask(unsigned int mask, int op, bool propagate);
    virtual void setRenderMask(unsigned int mask, int op, bool propagate);
    virtual void setIsectMask(unsigned int mask, int op, bool propagate);
    unsigned int getCullMask() const { return m_cullMask; }
    unsigned int getRenderMask() const { return m_renderMask; }
    unsigned int getIsectMask() const { return m_isectMask; }

    // Bounds. A node with static bounds keeps what setBounds gave it; others
    // compute theirs from their children (and geometry) on demand.
    virtual void setBounds(const tgBoundingSphere& sphere, bool propagate);
    virtual const tgBoundingSphere& getBounds() const;
    void setStaticBoundsEnable(bool enable, bool propagate);
    bool getStaticBoundsEnable() const { return m_staticBounds; }
    // Marks the bounds of this node and its ancestors for recomputation.
    void dirtyBounds();

    // Children. addChild inserts at position (-1: at the end); the mask says
    // which clone graphs receive the change (all bits: every one). The node
    // keeps a reference to each child. Return 1, or -32767 (null child, a
    // child already present, or a cycle).
    virtual int addChild(tgNode* child, int position, unsigned int mask);
    virtual int removeChild(tgNode* child, unsigned int mask);
    int getNumChildren() const { return int(m_children.size()); }
    tgNode* getChild(int index) const;
    int getNumParents() const { return int(m_parents.size()); }
    tgNode* getParent(int index) const;

    // The cull visit of this node (the cull stage calls it on clones).
    virtual tgTraversal::Result cull(tgTraversalCull* traversal) const;

    // A deep copy under options; null on failure. compare: equal under options.
    virtual tgNode* makeCopy(const tgu::Options& options) const;
    virtual bool compare(const tgNode* node, const tgu::Options& options) const;

    // Node types: registerNode gives a class type its node id (1 and up;
    // the same id when registered again); unregisterNode forgets the type.
    static int registerNode(tbClassType* classType);
    static int unregisterNode(tbClassType* classType);
    static bool isRegisteredNode(const tbClassType* classType);
    virtual int getNodeId() const;
    static int getStaticNodeId();

    tgThreadBuffer* getThreadBuffer() const { return m_threadBuffer; }
    // The clone array shared by a master and its clones; entry 0 is the
    // master. Null for a node without clones.
    tgNode** getClones() const { return m_clones; }
    // Entry 0 of the clone array, or this node when it has none.
    tgNode* getMaster() const;
    bool isClone() const { return m_cloneIndex > 0; }
    int getCloneIndex() const { return m_cloneIndex; }

protected:
    // Clone constructor: joins the clone array at index.
    tgNode(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgNode() override;

    // Makes the clone of this node for clone graph index with that buffer.
    virtual tgNode* createClone(int index, tgThreadBuffer* buffer) const;
    // Brings this clone in step with its master for one update id.
    virtual void syncWithMasterClone(int id, tgNode** nodes);
    // Appends an update id to the node's thread buffer (when it has one).
    void appendUpdate(int id);

    // Copies / compares the tgNode level of another node (see makeCopy).
    int copyNode(const tgNode* source, const tgu::Options& options);
    bool compareNode(const tgNode* other, const tgu::Options& options) const;

    tgThreadBuffer* m_threadBuffer = nullptr;
    tgNode** m_clones = nullptr;
    int m_cloneIndex = 0;
    unsigned int m_cullMask = 0xFFFFFFFFu;
    unsigned int m_renderMask = 0xFFFFFFFFu;
    unsigned int m_isectMask = 0xFFFFFFFFu;
    bool m_staticBounds = false;
    mutable bool m_boundsDirty = true;
    mutable tgBoundingSphere m_bounds;
    std::vector<tgNode*> m_children;
    std::vector<tgNode*> m_parents;

    friend class tgThreadBuffer;
    friend class tgCloneGraph;
};
