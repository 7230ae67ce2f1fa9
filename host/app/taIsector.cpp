/*
 * Holds the state shared by intersection queries: a target node, a placement and the last
 * published hit. Setters prepare the query, a service stores its outcome through setHitResult, and
 * the getters read it back. Isectors add themselves to a class-wide instance list, which
 * clearTarget walks under its lock when a node goes away. Target uses are counted on the node, so
 * setTarget and the destructor pair each addTargetUse with a dropTargetUse.
 */
#include "host/app/taIsector.h"

#include <cstring>

#include "host/scene/tgNode.h"

namespace {
// A dying target leaves every intersector that names it.
void clearTarget(const tgNode* node) {
    tbClassType* type = taIsector::getStaticClassType();
    type->lock_instance(true);
    for (auto it = type->begin_instance(); it != type->end_instance(); ++it) {
        auto* isector = static_cast<taIsector*>(*it);
        // Calling setTarget(nullptr) here would call dropTargetUse on the node being destroyed.
        if (isector->getTarget() == node) isector->forgetTarget();
    }
    type->unlock_instance(true);
}
}  // namespace

taIsector::taIsector() {
    // The static initializer runs once, at the first construction, so the hook is in place before
    // an isector can have a target.
    static const bool hooked = [] {
        tgNode::setTargetGoneHook(&clearTarget);
        return true;
    }();
    (void)hooked;
    // Derived isectors land in this same list, so clearTarget reaches them too.
    registerInstance(getStaticClassType());
}

taIsector::~taIsector() {
    unregisterInstance(getStaticClassType());
    if (m_target) m_target->dropTargetUse();
}

void taIsector::forgetTarget() { m_target = nullptr; }

tbClassType* taIsector::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taIsector", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}
tbClassType* taIsector::getClassType() const { return getStaticClassType(); }

void taIsector::setTarget(tgNode* target) {
    if (target == m_target) return;
    if (m_target) m_target->dropTargetUse();
    m_target = target;
    if (m_target) m_target->addTargetUse();
}

void taIsector::setPosition(double x, double y, double z, void*) { m_position.set(x, y, z); }

void taIsector::setRotate(double heading, double pitch, double roll, bool) {
    const tbVec3<double> rotate(heading, pitch, roll);
    // Bit for bit: angles that are not numbers are the same angles again.
    if (std::memcmp(&rotate, &m_rotate, sizeof(rotate)) == 0) return;
    m_rotate = rotate;
    tbMatrix<double> rotation;
    rotation.makeRotate(heading, pitch, roll);
    m_axis.set(rotation(1, 0), rotation(1, 1), rotation(1, 2));
}

tbMatrix<double> taIsector::getPlacementMatrix() const {
    tbMatrix<double> placement;
    placement.makeRotate(m_rotate[0], m_rotate[1], m_rotate[2]);
    placement.setTranslate(m_position[0], m_position[1], m_position[2]);
    return placement;
}

bool taIsector::getWorldSegment(tbVec3<double>*, tbVec3<double>*) const { return false; }

int taIsector::getHitPoint(tbVec3<double>* point) const {
    if (!m_hasHit) return 0;
    if (point) *point = m_hitPoint;
    return 1;
}

int taIsector::getHitNormal(tbVec3<float>* normal) const {
    if (!m_hasHit) return 0;
    if (normal) *normal = m_hitNormal;
    return 1;
}

int taIsector::getHitFraction(double* fraction) const {
    if (!m_hasHit) return 0;
    if (fraction) *fraction = m_hitFraction;
    return 1;
}

void taIsector::setHitResult(bool hit, const tbVec3<double>& point, const tbVec3<float>& normal, double fraction) {
    m_hasHit = hit;
    // A miss leaves the old point, normal and fraction in place; the getters hide them by testing
    // m_hasHit.
    if (hit) {
        m_hitPoint = point;
        m_hitNormal = normal;
        m_hitFraction = fraction;
    }
    // Misses count too, so a changed count shows a new result even without a hit.
    ++m_resultCount;
}
