#pragma once

#include "host/app/taEnvFx.h"
#include "host/base/tbMemBase.h"

class tdState;
class tgGeometry;

// A cloud layer: a translucent horizontal sheet at an altitude, drawn over
// the scene in its colour and opacity. The layer owns the sheet as a geometry
// node (getGeometry), which the application puts into its scene; state 0 of
// that geometry is the layer's state (getState(0)): transparent, blended by
// alpha, lit by the environment's sun or moon, and fogged by the channel's
// fog. Services may add elements to that state (the light map sets the fog
// and the depth writes there).
//
// The sheet is a square grid of cells centred on a point, so that per-vertex
// fog and lighting stay smooth over its extent. The thickness is kept for
// configurations and services; the sheet is drawn flat.
//
// Application thread.
class taEnvCloudLayer : public taEnvFx {
public:
    taEnvCloudLayer();
    // A new taEnvCloudLayer, held by whoever keeps it (every class is made with create()).
    static taEnvCloudLayer* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The layer's state at index (0: the sheet's state), or null.
    tdState* getState(int index) const;
    // The sheet node (owned by the layer; add it to a scene to see it).
    tgGeometry* getGeometry() const { return m_geometry.get(); }

    // Height of the sheet above the datum in metres (default 3000).
    void setAltitude(double metres);
    double getAltitude() const { return m_altitude; }
    // Thickness of the layer in metres (default 500; not drawn).
    void setThickness(double metres);
    double getThickness() const { return m_thickness; }
    // Colour (each component clamped to [0, 1]; default light grey) and
    // opacity (0 clear to 1 solid, default 0.6).
    void setColor(float r, float g, float b);
    void getColor(float* r, float* g, float* b) const;
    void setOpacity(float opacity);
    float getOpacity() const { return m_color[3]; }
    // Centre (x, y) and half the side of the square sheet, metres (default
    // centred on the origin, 40000). A half side that is not positive is
    // refused.
    void setCenter(double x, double y);
    void setExtent(double halfSide);
    double getExtent() const { return m_halfSide; }

    // Cells along each side of the sheet.
    static constexpr int GRID_CELLS = 16;

protected:
    ~taEnvCloudLayer() override;

private:
    void rebuildSheet();

    tbRefPtr<tgGeometry> m_geometry;
    double m_altitude = 3000.0;
    double m_thickness = 500.0;
    double m_center[2] = {0.0, 0.0};
    double m_halfSide = 40000.0;
    float m_color[4] = {0.85f, 0.85f, 0.88f, 0.6f};
};
