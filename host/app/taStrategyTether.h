#pragma once

#include "host/app/taPositionable.h"

// Keeps a positionable at an offset in the frame of another one (an observer
// riding behind a vehicle): its placement becomes the target's world
// placement moved by the offset (x right, y forward, z up of the target) and
// turned by the offset angles. The result is written as the positionable's
// state, so the tethered object belongs at the top of the scene. Steps after
// ordinary strategies, so it follows where the target is this frame.
class taStrategyTether : public taPositionable::Strategy {
public:
    taStrategyTether();
    static taStrategyTether* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The positionable followed (its counted object is kept alive; null: none).
    void setTarget(taPositionable* target);
    taPositionable* getTarget() const { return m_target; }
    void setOffset(const tbVec3<double>& offset) { m_offset = offset; }
    const tbVec3<double>& getOffset() const { return m_offset; }
    // (h, p, r) in degrees, relative to the target's orientation.
    void setOrientationOffset(const tbVec3<double>& hpr) { m_hprOffset = hpr; }
    const tbVec3<double>& getOrientationOffset() const { return m_hprOffset; }

    int step(taPositionable* positionable, double dt) override;
    int getStepOrder() const override { return 1; }

protected:
    ~taStrategyTether() override;

private:
    taPositionable* m_target = nullptr;
    tbRefPtr<tbMemBase> m_targetObject;
    tbVec3<double> m_offset;
    tbVec3<double> m_hprOffset;
};
