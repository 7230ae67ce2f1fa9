#include "host/scene/tgNode.h"

#include <map>
#include <mutex>

#include "host/base/tbOptions.h"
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
}  // namespace

tgNode::tgNode(tgThreadBuffer* buffer) : m_threadBuffer(buffer) {}
tgNode::tgNode(tgNode**, int, tgThreadBuffer* buffer) : m_threadBuffer(buffer) {}
tgNode::~tgNode() = default;

tbClassType* tgNode::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgNode", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, true);
    return type;
}

tbClassType* tgNode::getClassType() const { return getStaticClassType(); }

int tgNode::getOptionIndex() { return tgu::OPTION_INDEX_NODE; }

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

void tgNode::setStaticBoundsEnable(bool enable, bool) { m_staticBounds = enable; }
