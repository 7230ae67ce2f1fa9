#pragma once

#include "host/base/tbVec3.h"
#include "host/net/tnDisPdu.h"

// Where an entity is between its Entity State PDUs: the world-coordinate
// dead-reckoning algorithms of DIS, extrapolated from the last PDU.
//
//   static (1)     location and orientation as sent
//   FPW (2)        location + velocity t
//   RPW (3)        as FPW, and the orientation turns at the angular velocity
//   RVW (4)        location + velocity t + acceleration t^2 / 2, orientation turns
//   FVW (5)        as RVW without the turn
//
// Locations, velocities and accelerations are geocentric; the angular
// velocity is about the body axes (x forward, y right, z down). The
// body-coordinate forms (6-9), "other" (0) and unknown values are extrapolated
// to first order, as FPW: the PDU's linear velocity is geocentric for every
// algorithm, so the entity keeps moving where it was going rather than
// jumping at each PDU.
class tnDisDeadReckoning {
public:
    // An extrapolated state: geocentric location (m), orientation psi, theta,
    // phi (radians) and velocity (m/s).
    struct State {
        tbVec3<double> location;
        tbVec3<double> orientation;
        tbVec3<double> velocity;
    };

    // The state of an entity seconds after its PDU (negative times count as 0).
    static void extrapolate(const tnDisEntityState& pdu, double seconds, State* state);

    // True when the algorithm turns the orientation (RPW, RVW).
    static bool isRotating(uint8_t algorithm) { return algorithm == TN_DIS_DR_RPW || algorithm == TN_DIS_DR_RVW; }
    // True when the algorithm uses the linear acceleration (RVW, FVW).
    static bool isAccelerating(uint8_t algorithm) { return algorithm == TN_DIS_DR_RVW || algorithm == TN_DIS_DR_FVW; }

    // Turns the orientation psi, theta, phi (radians) by the body angular
    // velocity (rad/s) for a time: the body frame turns about the angular
    // velocity's axis by its magnitude times the time.
    static tbVec3<double> rotateOrientation(const tbVec3<double>& psiThetaPhi, const tbVec3<double>& angularVelocity,
                                            double seconds);
};
