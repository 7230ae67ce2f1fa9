// Provisional implementation: masks, bounds and children; the clone
// machinery, traversals and copy/compare arrive with the scene graph.
#include "host/scene/tgNode.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "host/base/tbStatus.h"

namespace {
struct NodeTypes {
    std::mutex lock;
    std::map<const tbClassType*, int> ids;
    int next = 1;
};
NodeTypes& nodeTypes() {
    static NodeTypes* t = new NodeTypes;
    return *t;
}

unsigned int combine(unsigned int current, unsigned int mask, int op) {
    switch (op) {
        case tgNode::BITOP_AND: return current & mask;
        case tgNode::BITOP_OR: return current | mask;
        case tgNode::BITOP_CLEAR: return current & ~mask;
        default: return mask;
    }
}
}  // namespace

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

tgNode::tgNode(tgThreadBuffer* buffer) : m_threadBuffer(buffer) {}
tgNode::tgNode(tgNode** clones, int index, tgThreadBuffer* buffer)
    : m_threadBuffer(buffer), m_clones(clones), m_cloneIndex(index) {}

tgNode::~tgNode() {
    for (tgNode* child : m_children) {
        auto& parents = child->m_parents;
        parents.erase(std::remove(parents.begin(), parents.end(), this), parents.end());
        child->unref();
    }
}

tbClassType* tgNode::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgNode", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, true);
    return type;
}
tbClassType* tgNode::getClassType() const { return getStaticClassType(); }
int tgNode::getOptionIndex() { return tgu::OPTION_INDEX_NODE; }

void tgNode::setCullMask(unsigned int mask, int op, bool propagate) {
    m_cullMask = combine(m_cullMask, mask, op);
    if (propagate)
        for (tgNode* c : m_children) c->setCullMask(mask, op, true);
}
void tgNode::setRenderMask(unsigned int mask, int op, bool propagate) {
    m_renderMask = combine(m_renderMask, mask, op);
    if (propagate)
        for (tgNode* c : m_children) c->setRenderMask(mask, op, true);
}
void tgNode::setIsectMask(unsigned int mask, int op, bool propagate) {
    m_isectMask = combine(m_isectMask, mask, op);
    if (propagate)
        for (tgNode* c : m_children) c->setIsectMask(mask, op, true);
}

void tgNode::setBounds(const tgBoundingSphere& sphere, bool) {
    m_bounds = sphere;
    m_boundsDirty = false;
}
const tgBoundingSphere& tgNode::getBounds() const {
    if (!m_staticBounds && m_boundsDirty) {
        tgBoundingSphere b;
        for (tgNode* c : m_children) b.expandBy(c->getBounds());
        m_bounds = b;
        m_boundsDirty = false;
    }
    return m_bounds;
}
void tgNode::setStaticBoundsEnable(bool enable, bool) { m_staticBounds = enable; }
void tgNode::dirtyBounds() {
    m_boundsDirty = true;
    for (tgNode* p : m_parents) p->dirtyBounds();
}

int tgNode::addChild(tgNode* child, int position, unsigned int) {
    if (!child || child == this) return TB_FAILURE;
    if (std::find(m_children.begin(), m_children.end(), child) != m_children.end()) return TB_FAILURE;
    child->ref();
    if (position < 0 || position >= int(m_children.size()))
        m_children.push_back(child);
    else
        m_children.insert(m_children.begin() + position, child);
    child->m_parents.push_back(this);
    dirtyBounds();
    return TB_SUCCESS;
}

int tgNode::removeChild(tgNode* child, unsigned int) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (!child || it == m_children.end()) return TB_FAILURE;
    m_children.erase(it);
    auto& parents = child->m_parents;
    parents.erase(std::remove(parents.begin(), parents.end(), this), parents.end());
    dirtyBounds();
    child->unref();
    return TB_SUCCESS;
}

tgNode* tgNode::getChild(int index) const {
    return index >= 0 && index < int(m_children.size()) ? m_children[std::size_t(index)] : nullptr;
}
tgNode* tgNode::getParent(int index) const {
    return index >= 0 && index < int(m_parents.size()) ? m_parents[std::size_t(index)] : nullptr;
}

tgTraversal::Result tgNode::cull(tgTraversalCull*) const { return tgTraversal::RESULT_CONTINUE; }
tgNode* tgNode::makeCopy(const tgu::Options&) const { return nullptr; }
bool tgNode::compare(const tgNode* node, const tgu::Options&) const { return node == this; }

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
int tgNode::getStaticNodeId() { return 0; }
int tgNode::getNodeId() const { return getStaticNodeId(); }

tgNode* tgNode::getMaster() const { return m_clones ? m_clones[0] : const_cast<tgNode*>(this); }
tgNode* tgNode::createClone(int, tgThreadBuffer*) const { return nullptr; }
void tgNode::syncWithMasterClone(int, tgNode**) {}
void tgNode::appendUpdate(int) {}
int tgNode::copyNode(const tgNode*, const tgu::Options&) { return TB_SUCCESS; }
bool tgNode::compareNode(const tgNode*, const tgu::Options&) const { return true; }
