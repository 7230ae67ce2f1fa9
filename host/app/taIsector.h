#pragma once

#include "host/base/tbBase.h"
#include "host/base/tbMatrix.h"
#include "host/base/tbVec3.h"

class tgNode;

// Something that asks the intersection service where segments meet the
// geometry under a target node. The isector carries the target, an
// intersection mask, mode bits and a placement (position and heading, pitch,
// roll in degrees); derived classes say which segment the placement gives.
// A service (taIsectorService) computes the hit and stores it back; the hit
// point and normal are in world coordinates.
//
// Threading: an isector is set up and read on the application thread only.
// The asynchronous service snapshots what it needs on that thread and writes
// results back on it, so no member is ever touched by a worker.
class taIsector : public tbBase {
public:
    // Mode bits (setMode). Unknown bits are kept and ignored.
    enum Mode {
        // Report the hit normal turned to face the segment's start (the side
        // the segment comes from). Without it the normal is the hit
        // triangle's front-face normal (counter-clockwise winding).
        MODE_NORMAL_FACING_START = 8
    };

    // No target, all mask bits, mode 0, at the origin looking north, no hit.
    taIsector();
    taIsector(const taIsector&) = delete;
    taIsector& operator=(const taIsector&) = delete;

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The node whose subgraph is tested (null clears it). The isector keeps
    // no reference: a target that dies clears itself here. The target's own
    // matrix, when it is a transform, applies.
    void setTarget(tgNode* target);
    tgNode* getTarget() const { return m_target; }
    // Drops the target without touching it (the target is being destroyed).
    void forgetTarget();

    // Only nodes with (node mask & isector mask) != 0 are tested; a node that
    // fails prunes its whole subtree. Default: all bits
    // (tgNode::ISECT_MASK_ALL); the bits are the application's.
    void setIsectMask(unsigned int mask) { m_isectMask = mask; }
    unsigned int getIsectMask() const { return m_isectMask; }

    // Mode bits, see Mode. Default 0.
    void setMode(int mode) { m_mode = mode; }
    int getMode() const { return m_mode; }

    // Placement in world coordinates. The last argument is kept for the
    // positionable interface's form and not used.
    void setPosition(double x, double y, double z, void* unused = nullptr);
    // Orientation as heading, pitch, roll in degrees (tbMatrix::makeRotate:
    // the local frame looks along +y). The flag is kept for the positionable
    // interface's form and not used.
    void setRotate(double heading, double pitch, double roll, bool unused = false);
    // Position and (heading, pitch, roll) as last set.
    const tbVec3<double>& getPosition() const { return m_position; }
    const tbVec3<double>& getRotate() const { return m_rotate; }
    // Local-to-world matrix of the placement: the rotation, then the translation.
    tbMatrix<double> getPlacementMatrix() const;

    // The segment to test, in world coordinates, from the current placement.
    // Returns false when the isector has no segment (nothing is tested).
    virtual bool getWorldSegment(tbVec3<double>* start, tbVec3<double>* end) const;

    // Hit results of the last computation that reached this isector. Return 1
    // and fill the argument when there is a hit, else 0 (argument untouched).
    int getHitPoint(tbVec3<double>* point) const;
    int getHitNormal(tbVec3<float>* normal) const;
    // Fraction along the segment (0 at its start, 1 at its end) of the hit; 1 or 0 as above.
    int getHitFraction(double* fraction) const;
    // True when the last computation found a hit.
    bool hasHit() const { return m_hasHit; }
    // Number of computations published to this isector (grows by one each time).
    unsigned int getResultCount() const { return m_resultCount; }

    // Stores a computed result (called by the services on the application thread).
    void setHitResult(bool hit, const tbVec3<double>& point, const tbVec3<float>& normal, double fraction);

protected:
    ~taIsector() override;

    // Not a reference: a lobe's intersectors target the scene that holds the
    // lobe. A target that dies clears itself from every intersector.
    tgNode* m_target = nullptr;
    unsigned int m_isectMask = 0xFFFFFFFFu;
    int m_mode = 0;
    tbVec3<double> m_position;
    tbVec3<double> m_rotate;
    // The placement's local +y axis in world coordinates (the second row of
    // getPlacementMatrix's rotation), worked out by setRotate when the
    // angles change, so that a segment set to the same angles every frame
    // costs no sines and cosines when it is snapshotted.
    tbVec3<double> m_axis{-0.0, 1.0, 0.0};  // as makeRotate(0, 0, 0) has it

    bool m_hasHit = false;
    tbVec3<double> m_hitPoint;
    tbVec3<float> m_hitNormal;
    double m_hitFraction = 0.0;
    unsigned int m_resultCount = 0;
};
