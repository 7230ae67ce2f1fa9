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
    // Vertex colour, RGBA (it multiplies a texture: white shows it as it is).
    void setColor(float r, float g, float b, float a);
    void getColor(float rgba[4]) const;
    // Lays a repeating texture on every face, one tile every repeat metres
    // along the face's two axes (coordinates from the world position, so
    // that boxes side by side continue the pattern). With across, the top
    // and bottom faces instead take the tile once across the box's shorter
    // horizontal side and repeat it along the longer one: a road texture's
    // markings then run along the road. Null (or a repeat that is not
    // positive) takes the texture off. Keeps a reference on the texture.
    void setTexture(tdTexture* texture, double repeat, bool across);
    double getTextureRepeat() const { return m_textureRepeat; }
    bool getTextureAcross() const { return m_textureAcross; }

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
    double m_textureRepeat = 0.0;
    bool m_textureAcross = false;
};
