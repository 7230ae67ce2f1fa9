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
    const tbMatrix<double> placement = getPlacementMatrix();
    if (start) *start = placement.transformPoint(tbVec3<double>(0.0, m_rangeStart, 0.0));
    if (end) *end = placement.transformPoint(tbVec3<double>(0.0, m_rangeEnd, 0.0));
    return true;
}
