#include "host/render/tdDrawContext.h"

#include <cstring>

#include "host/base/tbBase.h"
#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdElementKinds.h"
#include "host/render/Implementation/tdGL.h"
#include "host/render/tdState.h"

namespace {

constexpr std::size_t RESERVED_LEVELS = 16;

const tdElementSet& defaults() {
    static const tdElementSet values;
    return values;
}

bool validId(int id) { return id >= 0 && id < TD_ELEMENT_COUNT; }

tbClassType* contextClassType() {
    static tbClassType* type = new tbClassType("tdDrawContext", nullptr, tbFunctorR<tbBase*>(), false, false);
    return type;
}

}  // namespace

// Each kind applies itself (the kind table's apply: the element's isApplied
// and apply). Inline here, so the loops over the kinds call the table directly.
inline void tdDrawContext::applyKind(int id, bool force) {
    tdElementApply gl(*this, m_appliedValid[id] && !force, m_appliedRevision[id], &m_activeUnit);
    if (tdImpl::ELEMENT_KINDS[id].apply(current(), m_applied, gl)) ++m_applyCount;
    m_appliedValid[id] = true;
}

inline void tdDrawContext::installKind(int id, const tdElement& element, bool force) {
    tdElementApply gl(*this, m_appliedValid[id] && !force, m_appliedRevision[id], &m_activeUnit);
    if (tdImpl::ELEMENT_KINDS[id].install(current(), element, m_applied, gl)) ++m_applyCount;
    m_appliedValid[id] = true;
}

inline void tdDrawContext::applyAll(bool force) {
    for (int id : tdImpl::APPLY_ORDER) applyKind(id, force);
}

tdDrawContext::tdDrawContext() {
    // Capacity for the nesting a frame uses, so that pushes never allocate.
    m_levels.reserve(RESERVED_LEVELS);
    m_levels.emplace_back();
    m_singleStack.reserve(RESERVED_LEVELS);
    std::memset(m_appliedValid, 0, sizeof(m_appliedValid));
    std::memset(m_appliedRevision, 0, sizeof(m_appliedRevision));
    std::memset(m_boundTexture, 0, sizeof(m_boundTexture));
}

tdDrawContext::~tdDrawContext() = default;

void tdDrawContext::setElement(int id, const tdElement* element, bool force) {
    if (!validId(id)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(), "tdDrawContext::setElement: unknown kind %d", id);
        return;
    }
    if (element && element->getId() != id) {
        tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(),
                        "tdDrawContext::setElement: element of kind %d given for kind %d, ignored", element->getId(),
                        id);
        return;
    }
    if (element) {
        installKind(id, *element, force);
        return;
    }
    // No element: the kind's default (for multisampling, this context's own).
    resetKind(current(), id);
    applyKind(id, force);
}

void tdDrawContext::resetKind(tdElementSet& set, int id) const {
    set.resetKind(id);
    if (id == TD_ELEMENT_MULTISAMPLE) set.multiSample.multisample = m_multisampleDefault;
}

void tdDrawContext::setMultisampleDefault(bool on) {
    m_multisampleDefault = on;
    m_levels.front().multiSample.multisample = on;
}

const tdElement* tdDrawContext::getElement(int id) const { return current().get(id); }

void tdDrawContext::pushElements(bool reset, bool) {
    if (m_levels.size() == m_levels.capacity())
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, contextClassType(),
                        "tdDrawContext::pushElements: %zu levels deep; element pointers of outer levels move",
                        m_levels.size());
    m_levels.emplace_back();
    if (!reset) {
        m_levels.back() = m_levels[m_levels.size() - 2];
        return;
    }
    // The new level is default-constructed (with this context's multisample
    // default): apply what differs.
    m_levels.back().multiSample.multisample = m_multisampleDefault;
    applyAll(false);
}

void tdDrawContext::popElements(bool force) {
    if (m_levels.size() <= 1) {
        tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(),
                        "tdDrawContext::popElements: no matching pushElements, nothing restored");
        return;
    }
    m_levels.pop_back();
    applyAll(force);
}

void tdDrawContext::pushElement(int id, bool reset, bool) {
    if (!validId(id)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(), "tdDrawContext::pushElement: unknown kind %d", id);
        return;
    }
    m_singleStack.emplace_back();
    SingleSave& save = m_singleStack.back();
    save.id = id;
    save.values.copyKind(id, current());
    if (reset) {
        resetKind(current(), id);
        applyKind(id, false);
    }
}

void tdDrawContext::popElement(int id, bool force) {
    for (std::size_t i = m_singleStack.size(); i-- > 0;) {
        if (m_singleStack[i].id != id) continue;
        current().copyKind(id, m_singleStack[i].values);
        m_singleStack.erase(m_singleStack.begin() + std::ptrdiff_t(i));
        applyKind(id, force);
        return;
    }
    tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(),
                    "tdDrawContext::popElement: no matching pushElement for kind %d, nothing restored", id);
}

void tdDrawContext::setState(const tdState* state) {
    // The application thread may change a state while a draw thread applies
    // it: its values are taken and applied under its lock (and the inherit
    // state's), so that no resource it names goes meanwhile.
    const tdState* inherit = m_inheritState != state ? m_inheritState : nullptr;
    if (state) state->lockElements();
    if (inherit) inherit->lockElements();
    for (int id : tdImpl::APPLY_ORDER) {
        const tdElement* element = state ? state->getElement(id) : nullptr;
        if (!element) {
            if (tdImpl::ELEMENT_KINDS[id].governed != tdImpl::GOVERNED_BY_STATE) continue;
            if (m_inheritState) element = m_inheritState->getElement(id);
            if (!element) element = defaults().get(id);
        }
        // A state's element of kind id is of that kind's class, as are the defaults.
        installKind(id, *element, false);
    }
    if (inherit) inherit->unlockElements();
    if (state) state->unlockElements();
}

void tdDrawContext::resync() {
    std::memset(m_appliedValid, 0, sizeof(m_appliedValid));
    m_activeUnit = -1;
    setActiveUnit(0);
    glMatrixMode(GL_MODELVIEW);
    applyAll(true);
}

void tdDrawContext::restoreTextureBinding() {
    setActiveUnit(0);
    glBindTexture(GL_TEXTURE_2D, m_boundTexture[0]);
}

void tdDrawContext::setActiveUnit(int unit) {
    if (unit == m_activeUnit) return;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_activeUnit = unit;
}

void tdElementApply::activateUnit(int unit) { m_context.setActiveUnit(unit); }

void tdElementApply::setBoundTexture(int unit, unsigned int name) { m_context.m_boundTexture[unit] = name; }
