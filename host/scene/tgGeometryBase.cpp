/*
 * Keeps an indexed list of render states on a scene node: setState edits it and queues
 * UPDATE_STATE, and syncWithMasterClone later copies the master's whole list into the clone.
 */
#include "host/scene/tgGeometryBase.h"

#include "host/render/tdState.h"

tgGeometryBase::tgGeometryBase(tgThreadBuffer* buffer) : tgNode(buffer) {}
tgGeometryBase::tgGeometryBase(tgNode** clones, int index, tgThreadBuffer* buffer) : tgNode(clones, index, buffer) {}
tgGeometryBase::~tgGeometryBase() = default;

tbClassType* tgGeometryBase::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgGeometryBase", tgNode::getStaticClassType(), tbFunctorR<tbBase*>(), false, true);
    return type;
}
tbClassType* tgGeometryBase::getClassType() const { return getStaticClassType(); }

tdState* tgGeometryBase::getState(int index) const {
    return index >= 0 && index < int(m_states.size()) ? m_states[std::size_t(index)].get() : nullptr;
}

void tgGeometryBase::setState(int index, tdState* state) {
    if (index < 0) return;
    // Skipped slots become null: index 3 on an empty list gives size 4, with 0 to 2 null.
    if (index >= int(m_states.size())) m_states.resize(std::size_t(index) + 1);
    m_states[std::size_t(index)] = state;
    appendUpdate(UPDATE_STATE);
}

void tgGeometryBase::syncWithMasterClone(int id, tgNode** nodes) {
    if (id == UPDATE_STATE) {
        // Entry 0 is null once the master is destroyed; the clone then keeps its last states.
        const tgGeometryBase* master = nodes ? static_cast<const tgGeometryBase*>(nodes[0]) : nullptr;
        if (master && master != this) m_states = master->m_states;
    }
    // Runs for every id, because the base syncs name, masks, bounds and children; it ignores
    // UPDATE_STATE.
    tgNode::syncWithMasterClone(id, nodes);
}
