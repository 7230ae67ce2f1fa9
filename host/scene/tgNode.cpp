#include "host/scene/tgNode.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <map>
#include <mutex>

#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/scene/Implementation/tgWalkStack.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgThreadBuffer.h"

namespace {
struct NodeTypes {
    std::mutex lock;
    std::map<const tbClassType*, int> ids;
    int next = 1;
};
NodeTypes& nodeTypes() {
    static NodeTypes* t = new NodeTypes;  // never destroyed: node types may be unregistered at unload
    return *t;
}

unsigned int combine(unsigned int current, unsigned int mask, int op) {
    switch (op) {
        case tgNode::BITOP_AND:
            return current & mask;
        case tgNode::BITOP_OR:
            return current | mask;
        case tgNode::BITOP_CLEAR:
            return current & ~mask;
        default:
            return mask;
    }
}

// The storage behind a clone array: the entries first, so that the tgNode**
// handed out is the address of the block; a count of the nodes that share it;
// the master's references on its clones.
struct CloneBlock {
    tgNode* nodes[tgNode::NUM_CLONE_SLOTS];
    std::atomic<int> refs;
    tbRefPtr<tgNode> held[tgNode::NUM_CLONE_SLOTS];
};
static_assert(offsetof(CloneBlock, nodes) == 0, "clone entries come first");

CloneBlock* blockOf(tgNode** clones) { return reinterpret_cast<CloneBlock*>(clones); }

void releaseBlock(tgNode** clones) {
    CloneBlock* block = blockOf(clones);
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}

void eraseOne(std::vector<tgNode*>& list, const tgNode* node) {
    auto it = std::find(list.begin(), list.end(), node);
    if (it != list.end()) list.erase(it);
}
}  // namespace

// ---- tgBoundingSphere --------------------------------------------------------

void tgBoundingSphere::expandBy(const tgBoundingSphere& other) {
    if (other.isEmpty()) return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    tbVec3<double> d = other.center - center;
    double dist = d.length();
    if (dist + other.radius <= radius) return;
    if (dist + radius <= other.radius) {
        *this = other;
        return;
    }
    double newRadius = (dist + radius + other.radius) * 0.5;
    center = center + d * ((newRadius - radius) / dist);
    radius = newRadius;
}

void tgBoundingSphere::expandBy(const tbVec3<double>& point) { expandBy(tgBoundingSphere(point, 0.0)); }

tgBoundingSphere tgBoundingSphere::transformed(const tbMatrix<double>& m) const {
    if (isEmpty()) return *this;
    double sx = tbVec3<double>(m[0], m[1], m[2]).length2();
    double sy = tbVec3<double>(m[4], m[5], m[6]).length2();
    double sz = tbVec3<double>(m[8], m[9], m[10]).length2();
    double scale = std::sqrt(std::max(sx, std::max(sy, sz)));
    return tgBoundingSphere(m.transformPoint(center), radius * scale);
}

// ---- construction ------------------------------------------------------------

tgNode::tgNode(tgThreadBuffer* buffer) : m_threadBuffer(buffer) {}

tgNode::tgNode(tgNode** clones, int index, tgThreadBuffer* buffer)
    : m_threadBuffer(buffer), m_clones(clones), m_cloneIndex(index) {
    assert(clones && index > 0 && index < NUM_CLONE_SLOTS && "tgNode::tgNode: bad clone slot");
    blockOf(clones)->refs.fetch_add(1, std::memory_order_relaxed);
    clones[index] = this;
}

namespace {
tgNode::TargetGoneHook s_targetGoneHook = nullptr;
}  // namespace

void tgNode::setTargetGoneHook(TargetGoneHook hook) { s_targetGoneHook = hook; }

tgNode::~tgNode() {
    if (m_targetUses.load(std::memory_order_relaxed) > 0 && s_targetGoneHook) s_targetGoneHook(this);
    if (m_threadBuffer) m_threadBuffer->removeNode(this);
    detachChildren();
    if (m_clones) {
        if (m_cloneIndex == 0) {
            // The master goes: clones that a clone parent still holds live on
            // until the next sync unlinks them; they find no master meanwhile.
            m_clones[0] = nullptr;
            CloneBlock* block = blockOf(m_clones);
            for (int i = 1; i < NUM_CLONE_SLOTS; ++i)
                if (block->held[i]) releaseNode(std::move(block->held[i]));
        } else if (m_clones[m_cloneIndex] == this) {
            m_clones[m_cloneIndex] = nullptr;
        }
        releaseBlock(m_clones);
        m_clones = nullptr;
    }
}

void tgNode::detachChildren() {
    std::vector<tbRefPtr<tgNode>> children;
    children.swap(m_children);
    m_childMasks.clear();
    for (tbRefPtr<tgNode>& child : children) {
        eraseOne(child->m_parents, this);
        releaseNode(std::move(child));
    }
}

namespace {
// The nodes whose last reference the thread is about to drop, linked through
// m_releaseNext (plain thread-locals: usable until the thread's very end).
thread_local tgNode* t_releaseHead = nullptr;
thread_local bool t_releasing = false;
}  // namespace

void tgNode::releaseNode(tbRefPtr<tgNode> node) {
    // Not the last reference: the holder drops it on return.
    if (!node || node->getRef() > 1) return;
    // The last reference: the node's destructor releases its children, which
    // would release theirs in turn, one call deeper per level. Queued
    // instead (the thread's list keeps the reference), and dropped one after
    // the other by the outermost call.
    tgNode* last = node.release();
    last->m_releaseNext = t_releaseHead;
    t_releaseHead = last;
    if (t_releasing) return;
    t_releasing = true;
    while (tgNode* next = t_releaseHead) {
        t_releaseHead = next->m_releaseNext;
        next->m_releaseNext = nullptr;
        tbRefPtr<tgNode>::adopt(next).reset();
    }
    t_releasing = false;
}

void tgNode::holdClone(tgNode* clone, int index) { blockOf(clone->m_clones)->held[index] = clone; }

std::uint64_t tgNode::newWalkMarks() {
    static std::atomic<std::uint64_t> s_next{2};
    return s_next.fetch_add(2, std::memory_order_relaxed);
}

tbClassType* tgNode::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgNode", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, true);
    return type;
}
tbClassType* tgNode::getClassType() const { return getStaticClassType(); }
int tgNode::getOptionIndex() { return tgu::OPTION_INDEX_NODE; }

void tgNode::setName(const char* name, bool copy) {
    tbBase::setName(name, copy);
    appendUpdate(UPDATE_NAME);
}

// ---- masks -------------------------------------------------------------------

void tgNode::setCullMask(unsigned int mask, int op, bool propagate) {
    m_cullMask = combine(m_cullMask, mask, op);
    appendUpdate(UPDATE_MASKS);
    if (propagate) setOnDescendants(&tgNode::setCullMask, mask, op);
}
void tgNode::setRenderMask(unsigned int mask, int op, bool propagate) {
    m_renderMask = combine(m_renderMask, mask, op);
    appendUpdate(UPDATE_MASKS);
    if (propagate) setOnDescendants(&tgNode::setRenderMask, mask, op);
}
void tgNode::setIsectMask(unsigned int mask, int op, bool propagate) {
    m_isectMask = combine(m_isectMask, mask, op);
    appendUpdate(UPDATE_MASKS);
    if (propagate) setOnDescendants(&tgNode::setIsectMask, mask, op);
}

void tgNode::setOnDescendants(void (tgNode::*setter)(unsigned int, int, bool), unsigned int mask, int op) {
    // Each descendant once: the bit operations give the same mask when
    // applied again, so a node reached by several paths needs one call.
    const std::uint64_t walk = newWalkMarks();
    tgWalkStack<tgNode*> stack;
    stack.push(this);
    while (!stack.empty()) {
        tgNode* node = stack.pop();
        if (node != this) (node->*setter)(mask, op, false);
        for (tgNode* child : node->m_children) {
            if (child->m_walkMark == walk) continue;
            child->m_walkMark = walk;
            stack.push(child);
        }
    }
}

// ---- bounds ------------------------------------------------------------------

void tgNode::setBounds(const tgBoundingSphere& sphere, bool propagate) {
    m_bounds = sphere;
    m_boundsDirty = false;
    appendUpdate(UPDATE_BOUNDS);
    if (propagate)
        for (tgNode* p : m_parents) p->dirtyBounds();
}

const tgBoundingSphere& tgNode::getBounds() const {
    if (!m_staticBounds && m_boundsDirty) updateBounds();
    return m_bounds;
}

void tgNode::updateBounds() const {
    // Children first: once every child's bounds are clean, computeBounds
    // (which reads them through getBounds) goes no deeper. A node reached
    // twice is skipped the second time, being clean by then.
    struct Entry {
        const tgNode* node;
        bool childrenDone;
    };
    // A dirty node with static bounds keeps them, but a clone's may still
    // have dirty descendants (see dirtyBounds): the walk goes through it.
    tgWalkStack<Entry> stack;
    stack.push({this, false});
    while (!stack.empty()) {
        const Entry entry = stack.pop();
        const tgNode* node = entry.node;
        if (!node->m_boundsDirty) continue;
        if (node->m_staticBounds && !node->isClone()) continue;
        if (!entry.childrenDone) {
            stack.push({node, true});
            for (const tgNode* child : node->m_children)
                if (child->m_boundsDirty && (!child->m_staticBounds || child->isClone())) stack.push({child, false});
            continue;
        }
        if (!node->m_staticBounds) node->m_bounds = node->computeBounds();
        node->m_boundsDirty = false;
    }
}

tgBoundingSphere tgNode::computeBounds() const {
    tgBoundingSphere b;
    for (tgNode* c : m_children) b.expandBy(c->getBounds());
    return b;
}

void tgNode::setStaticBoundsEnable(bool enable, bool propagate) {
    if (m_staticBounds == enable) return;
    m_staticBounds = enable;
    if (!enable) m_boundsDirty = true;
    appendUpdate(UPDATE_BOUNDS);
    if (propagate)
        for (tgNode* p : m_parents) p->dirtyBounds();
}

void tgNode::dirtyBounds() {
    // Invariant: a node whose bounds are dirty has dirty ancestors, so the
    // walk stops at the first dirty node. Static bounds do not change, so a
    // static node ends the walk too. Nodes are marked when they are put on
    // the stack, so each is put there once.
    //
    // A clone's bounds are all computed at the sync point, so that the cull
    // threads only read them: on clones the marking goes on through static
    // nodes (whose dirty flag then says that a descendant needs computing),
    // so every dirty clone is reached from its root.
    if (isClone()) {
        if (m_boundsDirty) return;
        m_boundsDirty = true;
        tgWalkStack<tgNode*> stack;
        stack.push(this);
        while (!stack.empty()) {
            for (tgNode* parent : stack.pop()->m_parents) {
                if (parent->m_boundsDirty) continue;
                parent->m_boundsDirty = true;
                stack.push(parent);
            }
        }
        return;
    }
    if (m_boundsDirty && !m_staticBounds) return;
    m_boundsDirty = true;
    if (m_staticBounds) return;
    tgWalkStack<tgNode*> stack;
    stack.push(this);
    while (!stack.empty()) {
        for (tgNode* parent : stack.pop()->m_parents) {
            if (parent->m_boundsDirty && !parent->m_staticBounds) continue;
            parent->m_boundsDirty = true;
            if (!parent->m_staticBounds) stack.push(parent);
        }
    }
}

void tgNode::invalidateBounds() {
    m_boundsDirty = false;
    dirtyBounds();
}

// ---- children ----------------------------------------------------------------

bool tgNode::isAncestorOf(const tgNode* node) const {
    // Two searches, one step each in turn: up from node through its parents
    // and down from this node through its children. Either alone decides, so
    // the cost is that of the smaller side: adding a leaf under a deep chain
    // and adding a deep chain under a new root both stay cheap. Each node is
    // visited once per side; a node both sides reach lies on a path from
    // this node down to node.
    if (node == this) return true;
    const std::uint64_t up = newWalkMarks(), down = up + 1;
    tgWalkStack<const tgNode*, 0> above;
    tgWalkStack<const tgNode*, 1> below;
    node->m_walkMark = up;
    m_walkMark = down;
    above.push(node);
    below.push(this);
    while (!above.empty() && !below.empty()) {
        for (const tgNode* parent : above.pop()->m_parents) {
            if (parent->m_walkMark == down) return true;
            if (parent->m_walkMark == up) continue;
            parent->m_walkMark = up;
            above.push(parent);
        }
        for (const tgNode* child : below.pop()->m_children) {
            if (child->m_walkMark == up) return true;
            if (child->m_walkMark == down) continue;
            child->m_walkMark = down;
            below.push(child);
        }
    }
    return false;
}

int tgNode::addChild(tgNode* child, int position, unsigned int mask) {
    if (!child || child->isClone() || isClone()) return TB_FAILURE;
    if (std::find(m_children.begin(), m_children.end(), child) != m_children.end()) return TB_FAILURE;
    if (child->isAncestorOf(this)) return TB_FAILURE;
    std::size_t at = position < 0 || position >= int(m_children.size()) ? m_children.size() : std::size_t(position);
    m_children.insert(m_children.begin() + std::ptrdiff_t(at), child);
    m_childMasks.insert(m_childMasks.begin() + std::ptrdiff_t(at), mask);
    child->m_parents.push_back(this);
    dirtyBounds();
    appendUpdate(UPDATE_CHILDREN);
    return TB_SUCCESS;
}

int tgNode::removeChild(tgNode* child, unsigned int) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (!child || it == m_children.end()) return TB_FAILURE;
    m_childMasks.erase(m_childMasks.begin() + (it - m_children.begin()));
    tbRefPtr<tgNode> held = std::move(*it);
    m_children.erase(it);
    eraseOne(child->m_parents, this);
    dirtyBounds();
    appendUpdate(UPDATE_CHILDREN);
    releaseNode(std::move(held));
    return TB_SUCCESS;
}

tgNode* tgNode::getChild(int index) const {
    return index >= 0 && index < int(m_children.size()) ? m_children[std::size_t(index)].get() : nullptr;
}
unsigned int tgNode::getChildMask(int index) const {
    return index >= 0 && index < int(m_childMasks.size()) ? m_childMasks[std::size_t(index)] : 0u;
}
tgNode* tgNode::getParent(int index) const {
    return index >= 0 && index < int(m_parents.size()) ? m_parents[std::size_t(index)] : nullptr;
}

tgTraversal::Result tgNode::cull(tgTraversalCull*) const { return tgTraversal::RESULT_CONTINUE; }

// ---- node types --------------------------------------------------------------

int tgNode::registerNode(tbClassType* classType) {
    if (!classType) return 0;
    NodeTypes& t = nodeTypes();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.ids.find(classType);
    if (it != t.ids.end()) return it->second;
    int id = t.next++;
    t.ids.emplace(classType, id);
    return id;
}
int tgNode::unregisterNode(tbClassType* classType) {
    NodeTypes& t = nodeTypes();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.ids.erase(classType) ? TB_SUCCESS : TB_FAILURE;
}
bool tgNode::isRegisteredNode(const tbClassType* classType) {
    NodeTypes& t = nodeTypes();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.ids.count(classType) != 0;
}
int tgNode::getStaticNodeId() {
    static const int id = registerNode(getStaticClassType());
    return id;
}
int tgNode::getNodeId() const { return getStaticNodeId(); }

// ---- clones ------------------------------------------------------------------

tgNode** tgNode::makeCloneArray(tgNode* master) {
    CloneBlock* block = new CloneBlock;
    for (tgNode*& n : block->nodes) n = nullptr;
    block->nodes[0] = master;
    block->refs.store(1, std::memory_order_relaxed);
    return block->nodes;
}

tgNode* tgNode::getMaster() const { return m_clones ? m_clones[0] : const_cast<tgNode*>(this); }
tgNode* tgNode::getClone(int index) const {
    return m_clones && index > 0 && index < NUM_CLONE_SLOTS ? m_clones[index] : nullptr;
}

tgNode* tgNode::createClone(int index, tgThreadBuffer* buffer) const { return new tgNode(m_clones, index, buffer); }

void tgNode::appendUpdate(int id) {
    if (m_threadBuffer) m_threadBuffer->appendUpdate(this, id, nullptr, true);
}

void tgNode::syncWithMasterClone(int id, tgNode** nodes) {
    const tgNode* master = nodes ? nodes[0] : nullptr;
    if (!master || master == this) return;
    switch (id) {
        case UPDATE_NAME:
            tbBase::setName(master->getName(), true);
            break;
        case UPDATE_MASKS:
            m_cullMask = master->m_cullMask;
            m_renderMask = master->m_renderMask;
            m_isectMask = master->m_isectMask;
            break;
        case UPDATE_BOUNDS:
            m_staticBounds = master->m_staticBounds;
            if (m_staticBounds) m_bounds = master->m_bounds;
            // Marked (with its ancestors) for the sync point's walk, which
            // keeps static bounds and computes the others.
            invalidateBounds();
            break;
        case UPDATE_CHILDREN:
            syncChildren(nodes);
            break;
        default:
            break;
    }
}

void tgNode::syncChildren(tgNode** nodes) {
    const tgNode* master = nodes[0];
    const unsigned int graphBit = 1u << unsigned(m_cloneIndex);
    std::vector<tbRefPtr<tgNode>> wanted;
    wanted.reserve(master->m_children.size());
    for (std::size_t i = 0; i < master->m_children.size(); ++i) {
        if (!(master->m_childMasks[i] & graphBit)) continue;
        if (tgNode* clone = tgCloneGraph::ensureClone(master->m_children[i], m_cloneIndex)) wanted.push_back(clone);
    }
    if (wanted == m_children) return;
    for (tgNode* c : wanted) c->m_parents.push_back(this);
    std::vector<tbRefPtr<tgNode>> old;
    old.swap(m_children);
    m_children = std::move(wanted);
    m_childMasks.assign(m_children.size(), 0xFFFFFFFFu);
    for (tbRefPtr<tgNode>& c : old) {
        eraseOne(c->m_parents, this);
        releaseNode(std::move(c));
    }
    invalidateBounds();
}

// ---- copy and compare --------------------------------------------------------

namespace {
// One level of a recursive copy or compare, counted in the options while it lasts.
class DepthLevel {
public:
    DepthLevel(int& depth, bool counts) : m_depth(depth), m_counts(counts) {
        if (m_counts) ++m_depth;
    }
    ~DepthLevel() {
        if (m_counts) --m_depth;
    }
    DepthLevel(const DepthLevel&) = delete;
    DepthLevel& operator=(const DepthLevel&) = delete;

private:
    int& m_depth;
    bool m_counts;
};
}  // namespace

tgNode* tgNode::makeCopy(const tgu::Options& options) const {
    return tbMakeNew(new tgNode(nullptr), [&](tgNode* copy) { return copy->copyNodeLevel(this, options); });
}

int tgNode::copyNodeLevel(const tgNode* source, const tgu::Options& options) {
    if (!source) return TB_FAILURE;
    if (source == this) return TB_SUCCESS;
    const unsigned int baseWord = options[tbBase::getOptionIndex()];
    const unsigned int nodeWord = options[tgNode::getOptionIndex()];

    if (!(baseWord & tgu::BASE_OPTION_SKIP_NAME)) setName(source->getName(), true);
    if (!(baseWord & tgu::BASE_OPTION_SKIP_USER_DATA) && source->hasUserDataList()) {
        int result = getUserDataList()->copy(source->getUserDataList(), options[tbUserDataList::getOptionIndex()]);
        if (result != TB_SUCCESS) return result;
    }
    if (m_threadBuffer != source->m_threadBuffer)
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, tgNode::getStaticClassType(),
                        "tgNode::copy: the source and destination node thread buffers\ndo not match. Watch for a "
                        "race condition between the paging thread\nthat does the copy and the thread that maintains "
                        "the source copy of the graph.\n");

    setCullMask(source->m_cullMask, BITOP_SET, false);
    setRenderMask(source->m_renderMask, BITOP_SET, false);
    setIsectMask(source->m_isectMask, BITOP_SET, false);

    setStaticBoundsEnable(false, false);
    setBounds(source->getBounds(), true);
    setStaticBoundsEnable(source->m_staticBounds, false);

    if (nodeWord & tgu::NODE_OPTION_KEEP_CHILDREN) return TB_SUCCESS;
    const bool copiesChildren = !(nodeWord & tgu::NODE_OPTION_SHARE_CHILDREN) && !source->m_children.empty();
    if (copiesChildren && options.depth >= MAX_COPY_DEPTH) {
        tbNotify::print(tbNotify::LEVEL_WARNING, tgNode::getStaticClassType(),
                        "tgNode::makeCopy: the graph below '%s' goes more than %d levels deep; it is not copied",
                        source->getNameOrEmpty(), MAX_COPY_DEPTH);
        return TB_FAILURE;
    }
    DepthLevel level(options.depth, copiesChildren);
    while (!m_children.empty()) removeChild(m_children.back(), 0xFFFFFFFFu);
    for (std::size_t i = 0; i < source->m_children.size(); ++i) {
        tgNode* child = source->m_children[i];
        const unsigned int mask = source->m_childMasks[i];
        if (nodeWord & tgu::NODE_OPTION_SHARE_CHILDREN) {
            addChild(child, -1, mask);
            continue;
        }
        // A child with several parents is copied once per copy operation and
        // the copy shared, unless every occurrence is to get its own copy.
        const bool copyOnce = child->getNumParents() >= 2 && !(nodeWord & tgu::NODE_OPTION_COPY_SHARED_EACH_TIME);
        tgNode* childCopy = nullptr;
        if (copyOnce) {
            auto it = options.copiedNodes.find(child);
            if (it != options.copiedNodes.end()) childCopy = it->second;
        }
        if (!childCopy) {
            childCopy = child->makeCopy(options);
            if (!childCopy) return TB_FAILURE;
            if (copyOnce) options.copiedNodes[child] = childCopy;
        }
        // Held across addChild: a copy it refuses is destroyed.
        const tbRefPtr<tgNode> held = childCopy;
        int result = addChild(childCopy, -1, mask);
        if (result != TB_SUCCESS) return result;
    }
    return TB_SUCCESS;
}

bool tgNode::compare(const tgNode* node, const tgu::Options& options) const {
    if (!node || node->getClassType() != getClassType()) return false;
    if (node == this) return true;
    return compareNodeLevel(node, options);
}

bool tgNode::compareNodeLevel(const tgNode* other, const tgu::Options& options) const {
    if (!other) return false;
    if (other == this) return true;
    const unsigned int baseWord = options[tbBase::getOptionIndex()];
    const unsigned int nodeWord = options[tgNode::getOptionIndex()];
    if (!(baseWord & tgu::BASE_OPTION_SKIP_NAME) && tbString::compare(getName(), other->getName()) != 0) return false;
    if (m_cullMask != other->m_cullMask || m_renderMask != other->m_renderMask || m_isectMask != other->m_isectMask)
        return false;
    if (m_staticBounds != other->m_staticBounds) return false;
    if (getBounds() != other->getBounds()) return false;
    if (nodeWord & tgu::NODE_OPTION_KEEP_CHILDREN) return true;
    if (m_children.size() != other->m_children.size()) return false;
    const bool comparesChildren = !(nodeWord & tgu::NODE_OPTION_SHARE_CHILDREN) && !m_children.empty();
    if (comparesChildren && options.depth >= MAX_COPY_DEPTH) {
        tbNotify::print(tbNotify::LEVEL_WARNING, tgNode::getStaticClassType(),
                        "tgNode::compare: the graph below '%s' goes more than %d levels deep; it is not compared "
                        "(unequal)",
                        getNameOrEmpty(), MAX_COPY_DEPTH);
        return false;
    }
    DepthLevel level(options.depth, comparesChildren);
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        const tgNode* a = m_children[i];
        const tgNode* b = other->m_children[i];
        if (nodeWord & tgu::NODE_OPTION_SHARE_CHILDREN) {
            if (a != b) return false;
            continue;
        }
        if (!a->compare(b, options)) return false;
        if (!(nodeWord & tgu::NODE_OPTION_COPY_SHARED_EACH_TIME) && a->getNumParents() != b->getNumParents())
            return false;
    }
    return true;
}

tgNode* tgNode::create() { return new tgNode(nullptr); }
