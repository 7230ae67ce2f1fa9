#pragma once

#include "host/base/tbVec3.h"
#include "host/scene/tgGeometry.h"

// An axis-aligned box that remembers its centre, edge lengths and colour, so
// that each can be changed on its own (a configuration sets them one property
// at a time). Its arrays are those tgShapes::makeBox makes; every setter
// rebuilds them (24 vertices). A new box is a white unit cube at the origin.
class tgBox : public tgGeometry {
public:
    tgBox();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    // A new box with no thread buffer (the class type's creation function).
    static tgBox* create();

    void setCenter(const tbVec3<double>& center);
    const tbVec3<double>& getCenter() const { return m_center; }
    // Edge lengths along x, y, z.
    void setSize(const tbVec3<double>& size);
    const tbVec3<double>& getSize() const { return m_size; }
    // Vertex colour, RGBA.
    void setColor(float r, float g, float b, float a);
    void getColor(float rgba[4]) const;

    tgNode* makeCopy(const tgu::Options& options) const override;

protected:
    tgBox(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgBox() override;
    tgNode* createClone(int index, tgThreadBuffer* buffer) const override;

private:
    void rebuild();

    tbVec3<double> m_center{0.0, 0.0, 0.0};
    tbVec3<double> m_size{1.0, 1.0, 1.0};
    float m_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};
