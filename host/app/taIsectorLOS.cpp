#include "host/app/taIsectorLOS.h"

namespace {
tbBase* createIsectorLOS() { return new taIsectorLOS; }
}  // namespace

taIsectorLOS::taIsectorLOS() = default;
taIsectorLOS::~taIsectorLOS() = default;

tbClassType* taIsectorLOS::getStaticClassType() {
    static tbClassType* type = new tbClassType("taIsectorLOS", taIsector::getStaticClassType(),
                                               tbFunctorR<tbBase*>(&createIsectorLOS), true, false);
    return type;
}
tbClassType* taIsectorLOS::getClassType() const { return getStaticClassType(); }

void taIsectorLOS::setSegmentRangeExtent(double start, double end) {
    m_rangeStart = start;
    m_rangeEnd = end;
}

bool taIsectorLOS::getWorldSegment(tbVec3<double>* start, tbVec3<double>* end) const {
    if (m_rangeStart == m_rangeEnd) return false;
    // The points (0, start, 0) and (0, end, 0) of the placement: along its
    // local +y axis from its position (what getPlacementMatrix's
    // transformPoint gives them, without making the matrix).
    if (start) *start = m_position + m_axis * m_rangeStart;
    if (end) *end = m_position + m_axis * m_rangeEnd;
    return true;
}
