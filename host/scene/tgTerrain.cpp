/*
 * Makes a height-field geometry from either wave and hill parameters or a PNG image. Both sources
 * only produce a row-by-row array of heights; one common step turns that into positions, normals,
 * triangles, colours and texture coordinates and stores the result. The heights are kept beside
 * the drawn arrays, because height queries interpolate them and a texture change recolours the
 * surface from them. Clones take the grid from the master during a geometry update, and copies
 * take it when they are made.
 */
#include "host/scene/tgTerrain.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "host/base/tbMath.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/render/tdImage.h"
#include "host/render/tdTexture.h"

tgTerrain::tgTerrain() : tgGeometry(nullptr) {}
tgTerrain::tgTerrain(tgNode** clones, int index, tgThreadBuffer* buffer) : tgGeometry(clones, index, buffer) {}
tgTerrain::~tgTerrain() = default;

tbClassType* tgTerrain::getStaticClassType() {
    static tbClassType* type = new tbClassType("tgTerrain", tgGeometry::getStaticClassType(),
                                               tbFunctorR<tbBase*>([]() -> tbBase* { return create(); }), true, true);
    return type;
}
tbClassType* tgTerrain::getClassType() const { return getStaticClassType(); }

tgTerrain* tgTerrain::create() { return new tgTerrain; }

tgTerrain* tgTerrain::create(const Parameters& p) {
    // The status returned by the callback decides whether the caller gets the new terrain or null.
    return tbMakeNew(new tgTerrain, [&](tgTerrain* terrain) { return terrain->setParameters(p); });
}

tgTerrain* tgTerrain::createFromHeightMap(const char* fileName, double sizeX, double sizeY, double heightScale) {
    return tbMakeNew(new tgTerrain,
                     [&](tgTerrain* terrain) { return terrain->setHeightMap(fileName, sizeX, sizeY, heightScale); });
}

int tgTerrain::setParameters(const Parameters& p) {
    // The sizes are tested as a negated "greater than" so that NaN, which fails every comparison,
    // is refused along with zero and negative values.
    if (!(p.sizeX > 0.0) || !(p.sizeY > 0.0) || p.resolution < 1 || p.resolution > MAX_RESOLUTION) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "tgTerrain: bad size %g x %g or resolution %d (1 to %d)", p.sizeX, p.sizeY, p.resolution,
                        MAX_RESOLUTION);
        return TB_FAILURE;
    }
    // The arrays can run to over a million vertices, so a failed allocation is reported as a
    // failure status instead of escaping to the caller.
    try {
        buildFromParameters(p);
    } catch (const std::bad_alloc&) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "tgTerrain: out of memory for a grid of resolution %d", p.resolution);
        return TB_FAILURE;
    }
    return TB_SUCCESS;
}

void tgTerrain::buildFromParameters(const Parameters& p) {
    // The resolution counts cells, and a side has one more vertex than cells: 64 cells need 65 x
    // 65 = 4225 heights.
    const int n = p.resolution + 1;
    std::vector<float> heights(std::size_t(n) * std::size_t(n));
    const double twoPi = 2.0 * tbMath<double>::PI;
    for (int r = 0; r < n; ++r) {
        // Multiplying before dividing spreads the rows from edge to edge. With sizeY 1000 and
        // resolution 64, row 0 is at -500, row 1 at -484.375 and row 64 at 500.
        const double y = -p.sizeY * 0.5 + p.sizeY * r / p.resolution;
        for (int c = 0; c < n; ++c) {
            const double x = -p.sizeX * 0.5 + p.sizeX * c / p.resolution;
            double h = p.baseHeight;
            if (!p.flat) {
                for (const Wave& w : p.waves) {
                    // A zero wavelength adds nothing to u, which also avoids dividing by zero. If
                    // both are zero, the wave is a constant offset of amplitude * sin(phase).
                    const double u = (w.wavelengthX != 0.0 ? x / w.wavelengthX : 0.0) +
                                     (w.wavelengthY != 0.0 ? y / w.wavelengthY : 0.0);
                    h += w.amplitude * std::sin(twoPi * u + w.phase);
                }
                for (const Hill& hill : p.hills) {
                    const double dx = x - hill.x, dy = y - hill.y;
                    // A radius that is not positive is replaced by 1, so the division below stays
                    // defined. At a distance of one radius the hill has fallen to about 0.37 of
                    // its height.
                    const double radius = hill.radius > 0.0 ? hill.radius : 1.0;
                    h += hill.height * std::exp(-(dx * dx + dy * dy) / (radius * radius));
                }
            }
            heights[std::size_t(r) * std::size_t(n) + std::size_t(c)] = float(h);
        }
    }
    build(n, n, p.sizeX, p.sizeY, std::move(heights));
}

int tgTerrain::setHeightMap(const char* fileName, double sizeX, double sizeY, double heightScale) {
    try {
        return buildFromHeightMap(fileName, sizeX, sizeY, heightScale);
    } catch (const std::bad_alloc&) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "tgTerrain: out of memory for height map \"%s\"",
                        fileName ? fileName : "");
        return TB_FAILURE;
    }
}

int tgTerrain::buildFromHeightMap(const char* fileName, double sizeX, double sizeY, double heightScale) {
    tdImage image;
    std::string error;
    // One vertex per pixel: the vertex budget is the image's pixel budget.
    if (!fileName || !tdu::readPNG(fileName, image, error, MAX_VERTICES)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "tgTerrain: cannot read height map \"%s\": %s",
                        fileName ? fileName : "", error.c_str());
        return TB_FAILURE;
    }
    if (image.width < 2 || image.height < 2 || !(sizeX > 0.0) || !(sizeY > 0.0)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "tgTerrain: height map \"%s\" is %d x %d, needs at least 2 x 2", fileName, image.width,
                        image.height);
        return TB_FAILURE;
    }
    std::vector<float> heights(std::size_t(image.width) * std::size_t(image.height));
    const int channels = image.channels;
    // With one or two channels only the first is read; with three or more the first three are
    // averaged and a fourth is ignored.
    const int colorChannels = channels >= 3 ? 3 : 1;
    for (int r = 0; r < image.height; ++r) {
        // Image rows run from the top; terrain row 0 is at -y, so it is the image's bottom row.
        const unsigned char* row = image.row(image.height - 1 - r);
        for (int c = 0; c < image.width; ++c) {
            double sum = 0.0;
            for (int k = 0; k < colorChannels; ++k) sum += row[c * channels + k];
            // An RGB pixel of 255, 0, 0 has the mean 85, which is a third of full scale, so a
            // heightScale of 30 gives a height of 10.
            heights[std::size_t(r) * std::size_t(image.width) + std::size_t(c)] =
                float(sum / colorChannels / 255.0 * heightScale);
        }
    }
    build(image.width, image.height, sizeX, sizeY, std::move(heights));
    return TB_SUCCESS;
}

// Needs at least two columns and two rows, since the spacing divides by one less than each; both
// callers check this first. The heights are taken by value so that they can be moved into the
// terrain at the end.
void tgTerrain::build(int columns, int rows, double sizeX, double sizeY, std::vector<float> heights) {
    // Everything is made first and the terrain changed only at the end, so
    // that memory running out on the way leaves the terrain as it was.
    const double dx = sizeX / (columns - 1), dy = sizeY / (rows - 1);
    // Clamping lets the normal calculation ask for neighbours beyond the border. There it gets the
    // border vertex itself, so the difference spans one cell and not two, which is why the
    // divisors below change at the edges.
    auto at = [&heights, columns, rows](int c, int r) {
        c = std::max(0, std::min(c, columns - 1));
        r = std::max(0, std::min(r, rows - 1));
        return double(heights[std::size_t(r) * std::size_t(columns) + std::size_t(c)]);
    };
    std::vector<tbVec3<float>> vertices, normals;
    const std::size_t count = std::size_t(columns) * std::size_t(rows);
    vertices.reserve(count);
    normals.reserve(count);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const double h = at(c, r);
            vertices.emplace_back(float(-sizeX * 0.5 + c * dx), float(-sizeY * 0.5 + r * dy), float(h));
            // Central differences (one-sided at the edges).
            const double sx = (at(c + 1, r) - at(c - 1, r)) / (dx * ((c > 0 && c < columns - 1) ? 2.0 : 1.0));
            const double sy = (at(c, r + 1) - at(c, r - 1)) / (dy * ((r > 0 && r < rows - 1) ? 2.0 : 1.0));
            // The upward normal of a surface z = h(x, y) is (-dh/dx, -dh/dy, 1), normalized. A
            // slope of 1 along x gives about (-0.71, 0, 0.71).
            normals.push_back(tbVec3<float>(tbVec3<double>(-sx, -sy, 1.0).normalized()));
        }
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(std::size_t(columns - 1) * std::size_t(rows - 1) * 6);
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c) {
            // Each cell is split along the diagonal from i0 to i3, both triangles
            // counter-clockwise seen from above. With 3 columns, the cell at row 1, column 0 has
            // corners 3, 4, 6 and 7 and gives triangles 3, 4, 7 and 3, 7, 6.
            const std::uint32_t i0 = std::uint32_t(r * columns + c), i1 = i0 + 1;
            const std::uint32_t i2 = i0 + std::uint32_t(columns), i3 = i2 + 1;
            indices.insert(indices.end(), {i0, i1, i3, i0, i3, i2});
        }
    std::vector<float> colors, texCoords;
    // Must run before the heights are moved into the member below, as it reads their range.
    makeSurface(vertices, heights, colors, texCoords);
    m_columns = columns;
    m_rows = rows;
    m_sizeX = sizeX;
    m_sizeY = sizeY;
    m_heights = std::move(heights);
    setVertices(std::move(vertices));
    setNormals(std::move(normals));
    setIndices(std::move(indices));
    setColors(std::move(colors));
    setTexCoords(std::move(texCoords));
}

void tgTerrain::buildSurface() {
    // A terrain without a grid has 0 vertices and 0 x 0 cells, which would match, so emptiness is
    // tested as well. A texture set that early is still remembered and takes effect when a grid is
    // built.
    if (getVertices().size() != std::size_t(m_columns) * std::size_t(m_rows) || getVertices().empty()) return;
    std::vector<float> colors, texCoords;
    makeSurface(getVertices(), m_heights, colors, texCoords);
    setColors(std::move(colors));
    setTexCoords(std::move(texCoords));
}

// Appends to the two output arrays, which both callers pass in empty. The heights must not be
// empty when there are vertices. Without a texture, texCoords stays empty, so storing it drops
// coordinates left from an earlier texture.
void tgTerrain::makeSurface(const std::vector<tbVec3<float>>& vertices, const std::vector<float>& heights,
                            std::vector<float>& colors, std::vector<float>& texCoords) const {
    const std::size_t count = vertices.size();
    if (count == 0) return;
    const bool textured = m_textureRepeat > 0.0 && getStateTexture();
    float lo = heights[0], hi = heights[0];
    for (float h : heights) {
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    colors.reserve(count * 4);
    if (textured) texCoords.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const tbVec3<float>& p = vertices[i];
        if (textured) {
            colors.insert(colors.end(), {1.0f, 1.0f, 1.0f, 1.0f});
            // Coordinates are not wrapped here: with a repeat of 10, x = 5 gives 0.5 and x = -500
            // gives -50.
            texCoords.push_back(float(p[0] / m_textureRepeat));
            texCoords.push_back(float(p[1] / m_textureRepeat));
            continue;
        }
        // Colour by height: green, brown, white.
        const double t = hi > lo ? (p[2] - lo) / (hi - lo) : 0.0;
        const float low[3] = {0.20f, 0.50f, 0.20f}, mid[3] = {0.55f, 0.45f, 0.30f}, top[3] = {0.92f, 0.92f, 0.92f};
        // The lower half of the range blends green to brown, the upper half brown to white. For
        // heights from 0 to 100, a vertex at 75 has t = 0.75 and u = 0.5, halfway from brown to
        // white. A level terrain has t = 0 throughout and is all green.
        const float* a = t < 0.5 ? low : mid;
        const float* b = t < 0.5 ? mid : top;
        const float u = float(t < 0.5 ? t * 2.0 : (t - 0.5) * 2.0);
        for (int k = 0; k < 3; ++k) colors.push_back(a[k] + (b[k] - a[k]) * u);
        colors.push_back(1.0f);
    }
}

void tgTerrain::setTexture(tdTexture* texture, double repeat) {
    // The finite test refuses an infinite repeat, which would collapse every coordinate to zero.
    // NaN already fails the comparison with zero.
    const bool on = texture && repeat > 0.0 && std::isfinite(repeat);
    setStateTexture(on ? texture : nullptr);
    m_textureRepeat = on ? repeat : 0.0;
    // Comes last because the surface step reads both the texture and the repeat set above.
    buildSurface();
}

double tgTerrain::getHeight(double x, double y) const {
    // Without a grid there are no heights to read and the size may be zero, so the answer is 0.
    if (m_columns < 2 || m_rows < 2) return 0.0;
    // Turns a position into a fractional column: with a width of 1000 and 65 columns, x = 0 is
    // column 32.
    const double fc = (x + m_sizeX * 0.5) / m_sizeX * (m_columns - 1);
    const double fr = (y + m_sizeY * 0.5) / m_sizeY * (m_rows - 1);
    const double cc = std::max(0.0, std::min(fc, double(m_columns - 1)));
    const double rr = std::max(0.0, std::min(fr, double(m_rows - 1)));
    // The cell index stops one short of the last vertex so that c0 + 1 and r0 + 1 stay inside the
    // grid. At the right edge of 65 columns, cc = 64 gives c0 = 63 and u = 1, which reads exactly
    // the last column.
    const int c0 = std::min(int(cc), m_columns - 2), r0 = std::min(int(rr), m_rows - 2);
    const double u = cc - c0, v = rr - r0;
    auto h = [this](int c, int r) {
        return double(m_heights[std::size_t(r) * std::size_t(m_columns) + std::size_t(c)]);
    };
    // Bilinear; the drawn triangles split the cell, so this can differ from
    // the surface by a fraction of the cell's curvature.
    return (h(c0, r0) * (1 - u) + h(c0 + 1, r0) * u) * (1 - v) + (h(c0, r0 + 1) * (1 - u) + h(c0 + 1, r0 + 1) * u) * v;
}

// The clone's own grid members start empty; syncWithMasterClone fills them on a geometry update.
tgNode* tgTerrain::createClone(int index, tgThreadBuffer* buffer) const {
    return new tgTerrain(getClones(), index, buffer);
}

// The first entry of nodes is taken as the master and must be a terrain, as the cast is unchecked.
// Dimensions and heights are copied together because getHeight uses the column count to index the
// heights. The base class is called for every id, whether or not the grid was copied.
void tgTerrain::syncWithMasterClone(int id, tgNode** nodes) {
    const tgTerrain* master = nodes ? static_cast<const tgTerrain*>(nodes[0]) : nullptr;
    if (id == UPDATE_GEOMETRY && master && master != this) {
        m_columns = master->m_columns;
        m_rows = master->m_rows;
        m_sizeX = master->m_sizeX;
        m_sizeY = master->m_sizeY;
        m_heights = master->m_heights;
    }
    tgGeometry::syncWithMasterClone(id, nodes);
}

tgNode* tgTerrain::makeCopy(const tgu::Options& options) const {
    return tbMakeNew(new tgTerrain, [&](tgTerrain* copy) {
        // The base levels are copied first, and a failure there is passed on before any grid data
        // is touched.
        const int result = copy->copyNodeAndGeometryLevels(this, options);
        if (result != TB_SUCCESS) return result;
        copy->m_columns = m_columns;
        copy->m_rows = m_rows;
        copy->m_sizeX = m_sizeX;
        copy->m_sizeY = m_sizeY;
        // The copy gets its own heights, so rebuilding one terrain later does not alter what the
        // other returns from getHeight.
        copy->m_heights = m_heights;
        copy->m_textureRepeat = m_textureRepeat;
        // Goes with the repeat above: a later rebuild of the copy is textured only if it has both.
        copy->m_stateTexture = m_stateTexture;
        return TB_SUCCESS;
    });
}
