#pragma once

#include <vector>

#include "host/app/taPositionable.h"

// Follows a path of waypoints at a constant speed. The heading (and pitch)
// follow the direction of travel; roll stays 0. Without looping the mover
// stops at the last waypoint; with looping it goes on from the last waypoint
// back to the first.
class taStrategyPath : public taPositionable::Strategy {
public:
    taStrategyPath();
    static taStrategyPath* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    void addWaypoint(const tbVec3<double>& point);
    void clearWaypoints();
    int getNumWaypoints() const { return int(m_waypoints.size()); }
    // Metres per second (0 or more).
    void setSpeed(double speed) { m_speed = speed > 0.0 ? speed : 0.0; }
    double getSpeed() const { return m_speed; }
    void setLoop(bool loop) { m_loop = loop; }
    bool getLoop() const { return m_loop; }
    // Distance travelled along the path, in metres (settable to jump).
    void setDistance(double distance) { m_distance = distance; }
    double getDistance() const { return m_distance; }
    // Position and unit direction at a distance along the path.
    void evaluate(double distance, tbVec3<double>* position, tbVec3<double>* direction) const;
    double getLength() const;

    int step(taPositionable* positionable, double dt) override;

protected:
    ~taStrategyPath() override;

private:
    std::vector<tbVec3<double>> m_waypoints;
    double m_speed = 10.0;
    bool m_loop = false;
    double m_distance = 0.0;
};
