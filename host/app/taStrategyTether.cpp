/*
 * Places one positionable at an offset from a target on each step. The target is held both as the
 * pointer that supplies its matrix and as a counted reference that keeps its object alive. A step
 * composes offset and target placement into one matrix, then writes the result back as a state
 * vector.
 */
#include "host/app/taStrategyTether.h"

#include "host/base/tbStatus.h"

taStrategyTether::taStrategyTether() = default;
taStrategyTether::~taStrategyTether() = default;
taStrategyTether* taStrategyTether::create() { return new taStrategyTether; }

tbClassType* taStrategyTether::getStaticClassType() {
    static tbClassType* type = new tbClassType("taStrategyTether", taPositionable::Strategy::getStaticClassType(),
                                               tbFunctorR<tbBase*>([]() -> tbBase* { return create(); }), true, false);
    return type;
}
tbClassType* taStrategyTether::getClassType() const { return getStaticClassType(); }

void taStrategyTether::setTarget(taPositionable* target) {
    m_target = target;
    m_targetObject = target ? target->getCountedObject() : nullptr;
}

int taStrategyTether::step(taPositionable* positionable, double dt) {
    // A target equal to the positionable is refused, since its own result would feed the next step
    // and move it on by the offset each time.
    if (!positionable || !m_target || m_target == positionable) return TB_FAILURE;
    // own = offset rotation, then offset translation, then the target's world placement.
    tbMatrix<double> placement;
    placement.makeRotate(m_hprOffset[0], m_hprOffset[1], m_hprOffset[2]);
    placement.setTranslate(m_offset[0], m_offset[1], m_offset[2]);
    placement.postMultiply(m_target->getWorldMatrix());
    taPositionable::StateVector state = positionable->getStateVector();
    const tbVec3<double> previous = state.position;
    state.position = placement.getTranslate();
    state.orientation = taPositionable::getHprOfMatrix(placement);
    // Displacement over the step: 2 units in 0.5 s gives 4 per second. A dt of 0 gives zero
    // velocity instead of a division by zero.
    state.velocity = dt > 0.0 ? (state.position - previous) / dt : tbVec3<double>();
    positionable->setStateVector(state);
    return TB_SUCCESS;
}
