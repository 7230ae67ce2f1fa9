#pragma once

#include "host/app/taIsector.h"

// A line-of-sight isector: a segment along the placement's local +y axis,
// from range start to range end (metres from the position). The service
// reports the hit nearest to the segment's start.
class taIsectorLOS : public taIsector {
public:
    // A segment from range 0 to 1000 along local +y, at the origin, looking north.
    taIsectorLOS();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The segment runs from start to end along local +y. An empty extent
    // (start == end) tests nothing; end < start runs backwards along -y.
    void setSegmentRangeExtent(double start, double end);
    double getSegmentRangeStart() const { return m_rangeStart; }
    double getSegmentRangeEnd() const { return m_rangeEnd; }

    bool getWorldSegment(tbVec3<double>* start, tbVec3<double>* end) const override;

protected:
    ~taIsectorLOS() override;

    double m_rangeStart = 0.0;
    double m_rangeEnd = 1000.0;
};
