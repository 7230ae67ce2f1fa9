#include "host/render/tdState.h"

#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdElementKinds.h"

tdState::tdState() = default;

tdState::~tdState() = default;

tbClassType* tdState::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tdState", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}

tbClassType* tdState::getClassType() const { return getStaticClassType(); }

void tdState::setElement(int id, const tdElement* element) {
    if (id < 0 || id >= TD_ELEMENT_COUNT) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "State %s: unknown element kind %d ignored",
                        getNameOrEmpty(), id);
        return;
    }
    if (!element) {
        tbLockGuard guard(m_lock);
        m_present.fetch_and(~(1u << id), std::memory_order_relaxed);
        m_elements.resetKind(id);
        holdResources(id);
        return;
    }
    if (element->getId() != id) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "State %s: element of kind %d given for kind %d, ignored", getNameOrEmpty(), element->getId(),
                        id);
        return;
    }
    tbLockGuard guard(m_lock);
    m_elements.set(*element);
    m_present.fetch_or(1u << id, std::memory_order_relaxed);
    holdResources(id);
}

void tdState::holdResources(int id) {
    const tdImpl::ElementKind& kind = tdImpl::ELEMENT_KINDS[id];
    const tdElement* element = m_elements.get(id);
    tbRefPtr<const tbMemBase>* held = m_resources + tdImpl::RESOURCE_OFFSETS[id];
    // The new references are taken before the old ones go (tbRefPtr), so a
    // resource only this state kept alive survives being set again.
    for (int i = 0; i < kind.numResources; ++i) held[i] = kind.resource(*element, i);
}

void tdState::clear() {
    tbLockGuard guard(m_lock);
    m_elements = tdElementSet();
    m_present.store(0, std::memory_order_relaxed);
    for (tbRefPtr<const tbMemBase>& held : m_resources) held.reset();
}

void tdState::copyFrom(const tdState& other) {
    if (&other == this) return;
    tbLockGuard theirs(other.m_lock);
    tbLockGuard ours(m_lock);
    m_elements = other.m_elements;
    for (int i = 0; i < tdElementSet::NUM_RESOURCES; ++i) m_resources[i] = other.m_resources[i];
    m_present.store(other.m_present.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_selfLit.store(other.getSelfLit(), std::memory_order_relaxed);
    m_transparent.store(other.getTransparent(), std::memory_order_relaxed);
}

tdElement* tdState::getElement(int id) { return hasElement(id) ? m_elements.get(id) : nullptr; }

const tdElement* tdState::getElement(int id) const { return hasElement(id) ? m_elements.get(id) : nullptr; }

tdState* tdState::create() { return new tdState; }
