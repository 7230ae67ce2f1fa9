#pragma once

#include <cstddef>
#include <vector>

#include "host/scene/tgGeometry.h"

// A height field: a regular grid of (resolution + 1)^2 vertices over
// sizeX x sizeY metres centred on the origin, with heights from a sum of
// sines and hills (or flat), or from a grey PNG height map. Vertices are
// coloured by height (low green, middle brown, high white) and carry smooth
// normals; a textured terrain is white, so that the texture's own colour
// shows. Used as the ground by intersection tests and the viewer.
class tgTerrain : public tgGeometry {
public:
    // h(x, y) += amplitude sin(2 pi (x / wavelengthX + y / wavelengthY) + phase);
    // a wavelength of 0 leaves that axis out.
    struct Wave {
        double amplitude = 0.0;
        double wavelengthX = 0.0;
        double wavelengthY = 0.0;
        double phase = 0.0;
    };
    // h(x, y) += height exp(-(d / radius)^2), d the distance from (x, y).
    struct Hill {
        double x = 0.0;
        double y = 0.0;
        double height = 0.0;
        double radius = 1.0;
    };
    struct Parameters {
        double sizeX = 1000.0;
        double sizeY = 1000.0;
        int resolution = 64;  // cells per side (1 to MAX_RESOLUTION)
        double baseHeight = 0.0;
        bool flat = false;  // ignore waves and hills
        std::vector<Wave> waves;
        std::vector<Hill> hills;
    };

    // Most vertices a terrain may have, 1025 x 1025: the grid, its copies
    // for the draw and intersection sides and its intersection hierarchy
    // take about 600 bytes a vertex, so the largest terrain stays near 640 MB.
    static constexpr std::size_t MAX_VERTICES = std::size_t(1025) * 1025;
    // Most cells per side of a grid made from parameters ((1024 + 1)^2 vertices).
    static constexpr int MAX_RESOLUTION = 1024;

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // An empty terrain (no grid until setParameters or setHeightMap), for
    // configuration files.
    static tgTerrain* create();
    // A terrain from parameters; null (with a message) for a bad size or resolution.
    static tgTerrain* create(const Parameters& parameters);
    // A terrain from a grey (or colour: the mean is used) PNG: one vertex per
    // pixel, the top row at +y, heights = value / 255 * heightScale. Null with
    // a level-5 message naming the file when it cannot be read, is smaller
    // than 2 x 2 or has more than MAX_VERTICES pixels (refused on its header,
    // before its pixels are read).
    static tgTerrain* createFromHeightMap(const char* fileName, double sizeX, double sizeY, double heightScale);
    // Rebuilds this terrain's grid as create(parameters) or
    // createFromHeightMap would make it. Returns 1, or -32767 with the same
    // message (or one saying memory ran out), leaving the terrain as it was.
    int setParameters(const Parameters& parameters);
    int setHeightMap(const char* fileName, double sizeX, double sizeY, double heightScale);

    // Lays a repeating texture over the terrain, one tile every repeat metres
    // along x and y (texture coordinates x / repeat, y / repeat), modulated
    // by the lighting; null (or a repeat that is not positive) takes it off.
    // Keeps a reference on the texture.
    void setTexture(tdTexture* texture, double repeat);
    double getTextureRepeat() const { return m_textureRepeat; }

    // Height of the surface at (x, y) (bilinear between grid points; clamped at the edges).
    double getHeight(double x, double y) const;
    int getColumns() const { return m_columns; }
    int getRows() const { return m_rows; }
    double getSizeX() const { return m_sizeX; }
    double getSizeY() const { return m_sizeY; }

    tgNode* makeCopy(const tgu::Options& options) const override;

protected:
    tgTerrain();
    tgTerrain(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~tgTerrain() override;
    tgNode* createClone(int index, tgThreadBuffer* buffer) const override;
    void syncWithMasterClone(int id, tgNode** nodes) override;

private:
    // The work of setParameters and setHeightMap; throw std::bad_alloc when
    // memory runs out, with the terrain unchanged.
    void buildFromParameters(const Parameters& parameters);
    int buildFromHeightMap(const char* fileName, double sizeX, double sizeY, double heightScale);
    // Builds the arrays from heights (columns x rows, row 0 at -y) and only
    // then makes them the terrain's.
    void build(int columns, int rows, double sizeX, double sizeY, std::vector<float> heights);
    // Colours (by height, or white under a texture) and texture coordinates
    // of the vertices.
    void buildSurface();
    void makeSurface(const std::vector<tbVec3<float>>& vertices, const std::vector<float>& heights,
                     std::vector<float>& colors, std::vector<float>& texCoords) const;

    int m_columns = 0;
    int m_rows = 0;
    double m_sizeX = 0.0;
    double m_sizeY = 0.0;
    std::vector<float> m_heights;
    double m_textureRepeat = 0.0;
};
