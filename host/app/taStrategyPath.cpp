/*
 * Moves a positionable at m_speed along the straight segments between waypoints, on an open path
 * or a closed loop. Each step advances m_distance, has evaluate turn it into a point and a
 * direction, and writes both as a complete new state. The progress belongs to the strategy, so
 * positionables that share one advance it together.
 */
#include "host/app/taStrategyPath.h"

#include <cmath>

#include "host/base/tbMath.h"
#include "host/base/tbStatus.h"

taStrategyPath::taStrategyPath() = default;
taStrategyPath::~taStrategyPath() = default;
taStrategyPath* taStrategyPath::create() { return new taStrategyPath; }

tbClassType* taStrategyPath::getStaticClassType() {
    static tbClassType* type = new tbClassType("taStrategyPath", taPositionable::Strategy::getStaticClassType(),
                                               tbFunctorR<tbBase*>([]() -> tbBase* { return create(); }), true, false);
    return type;
}
tbClassType* taStrategyPath::getClassType() const { return getStaticClassType(); }

void taStrategyPath::addWaypoint(const tbVec3<double>& point) { m_waypoints.push_back(point); }
void taStrategyPath::clearWaypoints() { m_waypoints.clear(); }

// Summed afresh on each call, so changed waypoints count at once. (0,0,0), (3,0,0), (3,4,0) give 7
// as an open path and 12 as a loop, whose closing segment adds 5.
double taStrategyPath::getLength() const {
    double length = 0.0;
    const std::size_t n = m_waypoints.size();
    for (std::size_t i = 1; i < n; ++i) length += (m_waypoints[i] - m_waypoints[i - 1]).length();
    if (m_loop && n > 1) length += (m_waypoints[0] - m_waypoints[n - 1]).length();
    return length;
}

void taStrategyPath::evaluate(double distance, tbVec3<double>* position, tbVec3<double>* direction) const {
    const std::size_t n = m_waypoints.size();
    tbVec3<double> pos = n ? m_waypoints[0] : tbVec3<double>();
    tbVec3<double> dir(0.0, 1.0, 0.0);
    const std::size_t segments = m_loop ? n : (n ? n - 1 : 0);
    const double length = getLength();
    // With a single waypoint, or with all of them in one place, the result stays the first
    // waypoint facing +y.
    if (n >= 2 && length > 0.0) {
        double d = distance;
        if (m_loop) {
            d = std::fmod(d, length);
            // fmod keeps the sign of its argument: on a loop of 12, a distance of -2 stays -2 and
            // becomes 10 here.
            if (d < 0.0) d += length;
        } else {
            d = std::max(0.0, std::min(d, length));
        }
        for (std::size_t i = 0; i < segments; ++i) {
            const tbVec3<double>& a = m_waypoints[i];
            const tbVec3<double>& b = m_waypoints[(i + 1) % n];
            const double segment = (b - a).length();
            // Repeated waypoints give a segment of no length, which would divide by zero below.
            if (segment <= 0.0) continue;
            dir = (b - a) / segment;
            // On the open path of 3 and 4, distance 5 uses up the first segment and leaves 2,
            // which gives (3,2,0). The second condition and the min absorb a rounding excess on
            // the last segment.
            if (d <= segment || i + 1 == segments) {
                pos = a + dir * std::min(d, segment);
                break;
            }
            d -= segment;
        }
    }
    if (position) *position = pos;
    if (direction) *direction = dir;
}

int taStrategyPath::step(taPositionable* positionable, double dt) {
    if (!positionable || m_waypoints.empty()) return TB_FAILURE;
    const double length = getLength();
    m_distance += m_speed * dt;
    const bool stopped = !m_loop && m_distance >= length;
    // Held at the end, so that a waypoint added later continues the path from there.
    if (stopped) m_distance = length;
    tbVec3<double> position, direction;
    evaluate(m_distance, &position, &direction);
    taPositionable::StateVector state = positionable->getStateVector();
    state.position = position;
    // Positive heading turns +y towards -x; positive pitch lifts +y to +z.
    const double horizontal = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
    // Direction (-1,0,0) gives atan2(1, 0), a heading of 90. atan2 also copes with a vertical
    // direction, where horizontal is 0.
    state.orientation.set(std::atan2(-direction[0], direction[1]) * tbMath<double>::RAD2DEG,
                          std::atan2(direction[2], horizontal) * tbMath<double>::RAD2DEG, 0.0);
    // Zero at the end of an open path, so that dead reckoning does not carry the object past it if
    // the strategy is then disabled.
    state.velocity = stopped ? tbVec3<double>() : direction * m_speed;
    state.angularVelocity = tbVec3<double>();
    positionable->setStateVector(state);
    return TB_SUCCESS;
}
