/*
 * Keeps a placement with its rates and moves it once per frame, either through a strategy or by
 * advancing it at those rates. The setters that decide whether an object moves end in
 * updateMotionList, which keeps it in one shared list just as long as it has something to step.
 * stepAll copies that list, sorts the copy by step order and calls stepOnce on its entries.
 * Setters and steps change the state through setStateVector, which restarts the extrapolation
 * clock and calls onStateChanged when the state differs.
 */
#include "host/app/taPositionable.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "host/app/taCoordConverter.h"
#include "host/base/tbMath.h"
#include "host/base/tbStatus.h"

namespace {
// Positionables that move by themselves: an enabled strategy or dead reckoning.
struct MotionList {
    std::mutex lock;
    // Plain pointers that hold no reference; a listed object takes itself out in its destructor.
    std::vector<taPositionable*> members;
    // The copy that stepAll walks, so that members can grow or shrink while steps run.
    std::vector<taPositionable*> stepping;  // reused each frame
};
MotionList& motionList() {
    static MotionList* list = new MotionList;  // never destroyed: positionables may outlive statics
    return *list;
}
}  // namespace

// ---- Strategy ----------------------------------------------------------------

taPositionable::Strategy::Strategy() = default;
taPositionable::Strategy::~Strategy() = default;

tbClassType* taPositionable::Strategy::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taPositionable::Strategy", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}
tbClassType* taPositionable::Strategy::getClassType() const { return getStaticClassType(); }

// ---- taPositionable ----------------------------------------------------------

taPositionable::taPositionable() = default;

taPositionable::~taPositionable() {
    if (m_inMotionList) {
        MotionList& list = motionList();
        std::lock_guard<std::mutex> guard(list.lock);
        list.members.erase(std::remove(list.members.begin(), list.members.end(), this), list.members.end());
        // Set to null instead of erased, so that the index in stepAll stays valid. If A destroys
        // the listed B while {A, B, C} is walked, the walk goes on over {A, null, C}.
        std::replace(list.stepping.begin(), list.stepping.end(), this, static_cast<taPositionable*>(nullptr));
    }
}

void taPositionable::setStateVector(const StateVector& state) {
    // Done before the equality test: sending the same state again also restarts the extrapolation
    // time.
    m_timeSinceState = 0.0;
    if (state == m_state) return;
    m_state = state;
    onStateChanged();
}

// The rates in the state are kept, so dead reckoning goes on from the new place with the old
// velocity.
void taPositionable::setPosition(double x, double y, double z) {
    StateVector s = m_state;
    s.position.set(x, y, z);
    setStateVector(s);
}

void taPositionable::setOrientation(double heading, double pitch, double roll) {
    StateVector s = m_state;
    s.orientation.set(heading, pitch, roll);
    setStateVector(s);
}

void taPositionable::getPosition(tbVec3<double>* position, tbVec3<double>* orientation) const {
    if (position) *position = m_state.position;
    if (orientation) *orientation = m_state.orientation;
}

tbMatrix<double> taPositionable::getWorldMatrix() const {
    tbMatrix<double> m;
    m.makeRotate(m_state.orientation[0], m_state.orientation[1], m_state.orientation[2]);
    m.setTranslate(m_state.position[0], m_state.position[1], m_state.position[2]);
    return m;
}

// Undoes makeRotate: pitch comes from one element, heading and roll from ratios in which cp
// cancels out. For heading 90 with no pitch or roll, row 1 is (-1, 0, 0), so sp is 0 and atan2(1,
// 0) gives 90 back.
tbVec3<double> taPositionable::getHprOfMatrix(const tbMatrix<double>& matrix) {
    tbVec3<double> rows[3];
    for (int r = 0; r < 3; ++r) {
        rows[r].set(matrix(r, 0), matrix(r, 1), matrix(r, 2));
        rows[r].normalize();
    }
    // makeRotate's rows: row 1 = (-cp sh, cp ch, sp), row 0 col 2 = -sr cp,
    // row 2 col 2 = cr cp.
    const double sp = std::max(-1.0, std::min(1.0, rows[1][2]));
    // Rounding can leave an element of a unit row just above 1, where asin returns NaN; hence the
    // clamp on sp.
    const double pitch = std::asin(sp);
    double heading, roll;
    // Close to the poles cp goes to zero and takes all four atan2 arguments with it, so heading
    // and roll can no longer be told apart.
    if (std::fabs(sp) < 1.0 - 1e-12) {
        heading = std::atan2(-rows[1][0], rows[1][1]);
        roll = std::atan2(-rows[0][2], rows[2][2]);
    } else {
        // Looking straight up or down: heading and roll turn about one axis;
        // all of it is given to heading.
        heading = std::atan2(rows[0][1], rows[0][0]);
        // With roll taken as 0, row 0 is (ch, sh, 0), which is what the atan2 for heading reads.
        roll = 0.0;
    }
    const double k = tbMath<double>::RAD2DEG;
    return {heading * k, pitch * k, roll * k};
}

int taPositionable::getAbsolutePosition(tbVec3<double>* position, tbVec3<double>* orientation, double* scale,
                                        const taCoordConverter* converter) const {
    // Goes through the virtual getWorldMatrix, so a class that overrides it for its parents gets
    // matching results here.
    const tbMatrix<double> world = getWorldMatrix();
    if (position) {
        *position = world.getTranslate();
        if (converter) *position = converter->fromDatabase(*position);
    }
    if (orientation) *orientation = getHprOfMatrix(world);
    if (scale) {
        double sum = 0.0;
        // The length of a row is the scale of that axis: scales of 1, 2 and 3 give a mean of 2.
        for (int r = 0; r < 3; ++r) sum += tbVec3<double>(world(r, 0), world(r, 1), world(r, 2)).length();
        *scale = sum / 3.0;
    }
    return TB_SUCCESS;
}

void taPositionable::setStrategy(Strategy* strategy) {
    m_strategy = strategy;
    updateMotionList();
}

void taPositionable::setStrategyEnable(bool enable) {
    m_strategyEnable = enable;
    updateMotionList();
}

void taPositionable::setCaptureVector(const CaptureVector* capture) {
    if (capture)
        m_capture = std::make_unique<CaptureVector>(*capture);
    else
        m_capture.reset();
}

void taPositionable::setExtrapolationTime(double seconds) {
    // A negative value or NaN fails the comparison and becomes 0, which turns dead reckoning off.
    m_extrapolationTime = seconds > 0.0 ? seconds : 0.0;
    updateMotionList();
}

void taPositionable::updateMotionList() {
    const bool wanted = (m_strategy && m_strategyEnable) || m_extrapolationTime > 0.0;
    // m_inMotionList mirrors membership. Without this return, a second call on a listed object
    // would add it again and it would be stepped twice per frame.
    if (wanted == m_inMotionList) return;
    MotionList& list = motionList();
    std::lock_guard<std::mutex> guard(list.lock);
    if (wanted)
        list.members.push_back(this);
    else
        list.members.erase(std::remove(list.members.begin(), list.members.end(), this), list.members.end());
    m_inMotionList = wanted;
}

// An enabled strategy takes precedence: dead reckoning below is reached only without one.
void taPositionable::stepOnce(double dt) {
    if (isMotionFrozen()) return;
    if (m_strategy && m_strategyEnable) {
        tbRefPtr<Strategy> strategy = m_strategy.get();  // the step may replace it
        if (!m_capture) {
            strategy->step(this, dt);
            return;
        }
        // The strategy moves the object freely, and the components that are not captured are put
        // back afterwards. With capture[2] false and z at 5, a step that sets z to 9 ends with z
        // at 5. Only position and orientation are restored; the rates stay as the strategy left
        // them.
        const StateVector before = m_state;
        strategy->step(this, dt);
        StateVector after = m_state;
        for (int i = 0; i < 3; ++i) {
            if (!m_capture->capture[i]) after.position[i] = before.position[i];
            if (!m_capture->capture[3 + i]) after.orientation[i] = before.orientation[i];
        }
        setStateVector(after);
        return;
    }
    if (m_extrapolationTime <= 0.0 || m_timeSinceState >= m_extrapolationTime) return;
    // The last step is cut to what is left of the time. With an extrapolation time of 1.0, a clock
    // at 0.75 and dt 0.5, the step is 0.25 and the next call returns early.
    const double step = std::min(dt, m_extrapolationTime - m_timeSinceState);
    const double elapsed = m_timeSinceState + step;
    StateVector s = m_state;
    s.position += s.velocity * step;
    s.orientation += s.angularVelocity * step;
    setStateVector(s);
    // setStateVector has just set the clock to 0. Without writing the elapsed time back, the
    // extrapolation would never run out.
    m_timeSinceState = elapsed;
}

void taPositionable::stepAll(double dt) {
    MotionList& list = motionList();
    {
        // Held for the copy only: setters and destructors that run inside a step lock this same
        // mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(list.lock);
        list.stepping = list.members;  // the vectors keep their capacity: no allocation once warm
    }
    // Dead reckoning counts as order 0. The sort is stable, so objects of equal order step in the
    // order they joined the list.
    std::stable_sort(list.stepping.begin(), list.stepping.end(), [](taPositionable* a, taPositionable* b) {
        const int oa = a->m_strategy && a->m_strategyEnable ? a->m_strategy->getStepOrder() : 0;
        const int ob = b->m_strategy && b->m_strategyEnable ? b->m_strategy->getStepOrder() : 0;
        return oa < ob;
    });
    for (std::size_t i = 0; i < list.stepping.size(); ++i) {
        taPositionable* p = list.stepping[i];
        if (!p) continue;  // destroyed by an earlier step
        // Keep the object alive while it steps (a strategy may release it).
        tbRefPtr<tbMemBase> keep = p->getCountedObject();
        p->stepOnce(dt);
    }
    std::lock_guard<std::mutex> guard(list.lock);
    list.stepping.clear();
}

int taPositionable::copyPositionableLevel(const taPositionable* source, const tgu::Options&) {
    if (!source) return TB_FAILURE;
    // Going on would restart this object's own extrapolation clock.
    if (source == this) return TB_SUCCESS;
    setStateVector(source->m_state);
    setCaptureVector(source->m_capture.get());
    setStrategyEnable(source->m_strategyEnable);
    setExtrapolationTime(source->m_extrapolationTime);
    // The strategy object is shared, not cloned. One that keeps its own progress, such as
    // taStrategyPath, is then advanced by both positionables.
    setStrategy(source->m_strategy.get());
    return TB_SUCCESS;
}

bool taPositionable::comparePositionableLevel(const taPositionable* other, const tgu::Options&) const {
    if (!other) return false;
    if (other == this) return true;
    if (m_state != other->m_state) return false;
    if (m_strategyEnable != other->m_strategyEnable) return false;
    // Strategies are compared by identity, capture vectors further down by value.
    if (m_strategy.get() != other->m_strategy.get()) return false;
    if (m_extrapolationTime != other->m_extrapolationTime) return false;
    // Also covers null on both sides; null against a vector is unequal.
    if (m_capture.get() == other->m_capture.get()) return true;
    return m_capture && other->m_capture && *m_capture == *other->m_capture;
}
