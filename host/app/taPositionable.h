#pragma once

#include <memory>

#include "host/base/tbBase.h"
#include "host/base/tbMatrix.h"
#include "host/base/tbOptions.h"
#include "host/base/tbVec3.h"

class taCoordConverter;

// Something the application places and moves in the scene: a state vector
// (placement and rates), a strategy that moves it each frame, a capture
// vector that says which degrees of freedom the strategy drives, and an
// extrapolation time for dead reckoning. Placement angles are (heading,
// pitch, roll) in degrees as tbMatrix::makeRotate composes them.
//
// Application thread only.
class taPositionable {
public:
    // The placement and its rates, in the parent's frame.
    struct StateVector {
        tbVec3<double> position;         // metres
        tbVec3<double> orientation;      // heading, pitch, roll in degrees
        tbVec3<double> velocity;         // metres per second
        tbVec3<double> angularVelocity;  // heading, pitch, roll rates in degrees per second
        bool operator==(const StateVector& o) const {
            return position == o.position && orientation == o.orientation && velocity == o.velocity &&
                   angularVelocity == o.angularVelocity;
        }
        bool operator!=(const StateVector& o) const { return !(*this == o); }
    };

    // Which degrees of freedom a strategy may change: x, y, z, heading, pitch,
    // roll. A component left out keeps the value it had before the step.
    struct CaptureVector {
        bool capture[6] = {true, true, true, true, true, true};
        bool operator==(const CaptureVector& o) const {
            for (int i = 0; i < 6; ++i)
                if (capture[i] != o.capture[i]) return false;
            return true;
        }
    };

    // A motion model: moves a positionable once per frame.
    class Strategy : public tbBase {
    public:
        static tbClassType* getStaticClassType();
        tbClassType* getClassType() const override;
        // Advances the positionable by dt seconds (usually through
        // setStateVector). Returns 1, or -32767 when it cannot move it.
        virtual int step(taPositionable* positionable, double dt) = 0;
        // Strategies with a lower order step first in a frame (a tether steps
        // after what it follows).
        virtual int getStepOrder() const { return 0; }

    protected:
        Strategy();
        ~Strategy() override;
    };

    taPositionable();
    virtual ~taPositionable();
    taPositionable(const taPositionable&) = delete;
    taPositionable& operator=(const taPositionable&) = delete;

    // The state vector. Setting it moves the object.
    virtual void setStateVector(const StateVector& state);
    const StateVector& getStateVector() const { return m_state; }
    // Sets only the position / the orientation.
    void setPosition(double x, double y, double z);
    void setOrientation(double heading, double pitch, double roll);
    // The placement in the parent's frame; either pointer may be null.
    void getPosition(tbVec3<double>* position, tbVec3<double>* orientation) const;

    // The placement in the world (through the parent chain, first parent
    // first): translation, (h, p, r) of the world rotation and the mean scale
    // of its axes. With a converter the position is given in its frame. Any
    // output pointer may be null. Returns 1.
    virtual int getAbsolutePosition(tbVec3<double>* position, tbVec3<double>* orientation, double* scale,
                                    const taCoordConverter* converter) const;
    // The world placement as a matrix (row-vector convention).
    virtual tbMatrix<double> getWorldMatrix() const;

    // The strategy (a counted reference is kept; null removes it).
    virtual void setStrategy(Strategy* strategy);
    Strategy* getStrategy() const { return m_strategy.get(); }
    void setStrategyEnable(bool enable);
    bool getStrategyEnable() const { return m_strategyEnable; }
    // Copies the capture vector (null: every degree of freedom is captured).
    void setCaptureVector(const CaptureVector* capture);
    const CaptureVector* getCaptureVector() const { return m_capture.get(); }
    // Dead reckoning: without an enabled strategy, the state is advanced by
    // its rates each frame for at most this long (seconds) after the last
    // setStateVector. 0: never.
    void setExtrapolationTime(double seconds);
    double getExtrapolationTime() const { return m_extrapolationTime; }

    // The counted object behind the positionable (to keep it alive), or null.
    virtual tbMemBase* getCountedObject() { return nullptr; }
    // A positionable that must not move (a static transform) is not stepped.
    virtual bool isMotionFrozen() const { return false; }

    // Moves every positionable that has an enabled strategy or an
    // extrapolation time by dt seconds (the frame loop calls this once a frame).
    static void stepAll(double dt);

    // The (h, p, r) in degrees of a rotation matrix (rows normalised first).
    static tbVec3<double> getHprOfMatrix(const tbMatrix<double>& matrix);

protected:
    // Called after the state vector changed.
    virtual void onStateChanged() {}

    // Copies the taPositionable level (state, capture, strategy enable,
    // extrapolation, strategy, in this order); 1, or -32767 for a null source.
    int copyPositionableLevel(const taPositionable* source, const tgu::Options& options);
    bool comparePositionableLevel(const taPositionable* other, const tgu::Options& options) const;

private:
    void updateMotionList();
    void stepOnce(double dt);

    StateVector m_state;
    tbRefPtr<Strategy> m_strategy;
    bool m_strategyEnable = true;
    std::unique_ptr<CaptureVector> m_capture;
    double m_extrapolationTime = 0.0;
    double m_timeSinceState = 0.0;
    bool m_inMotionList = false;
};
