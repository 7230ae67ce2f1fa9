#include "host/render/tdSurfaceTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "host/base/tbAlloc.h"
#include "host/base/tbMemBase.h"
#include "host/render/tdTexture.h"
#include "host/render/tdTextureFactory.h"

namespace {

// A well-mixing integer hash: the same texture on every run and machine.
std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

double hash01(int x, int y, std::uint32_t seed) {
    const std::uint32_t h = hash(std::uint32_t(x) * 0x9e3779b1u ^ hash(std::uint32_t(y) + seed * 0x85ebca6bu));
    return double(h) / 4294967295.0;
}

int wrap(int i, int period) {
    const int m = i % period;
    return m < 0 ? m + period : m;
}

// Value noise over a tile: a lattice of periodX x periodY random values,
// smoothly interpolated, repeating exactly at the tile's edges. u, v in
// tile units (0 to 1 over the tile).
double noise(double u, double v, int periodX, int periodY, std::uint32_t seed) {
    const double x = u * periodX, y = v * periodY;
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    const auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
    const double sx = fade(fx), sy = fade(fy);
    const double a = hash01(wrap(ix, periodX), wrap(iy, periodY), seed);
    const double b = hash01(wrap(ix + 1, periodX), wrap(iy, periodY), seed);
    const double c = hash01(wrap(ix, periodX), wrap(iy + 1, periodY), seed);
    const double d = hash01(wrap(ix + 1, periodX), wrap(iy + 1, periodY), seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Octaves of noise from a base period, each twice as fine and half as
// strong; 0 to 1.
double fractal(double u, double v, int period, int octaves, std::uint32_t seed) {
    double sum = 0.0, weight = 1.0, total = 0.0;
    for (int o = 0; o < octaves; ++o) {
        sum += weight * noise(u, v, period << o, period << o, seed + std::uint32_t(o) * 101u);
        total += weight;
        weight *= 0.5;
    }
    return sum / total;
}

double smooth(double edge0, double edge1, double x) {
    const double t = std::min(1.0, std::max(0.0, (x - edge0) / (edge1 - edge0)));
    return t * t * (3.0 - 2.0 * t);
}

void mix(const double a[3], const double b[3], double s, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * s;
}

unsigned char toByte(double value) { return (unsigned char)std::lround(std::min(1.0, std::max(0.0, value)) * 255.0); }

// Meadow grass: patches of lusher and drier grass, tufts, single blades.
void grassTexel(double u, double v, int i, int j, double rgb[3]) {
    const double dark[3] = {0.15, 0.30, 0.10}, lush[3] = {0.27, 0.48, 0.16}, light[3] = {0.39, 0.57, 0.20};
    const double patch = fractal(u, v, 4, 3, 11u);
    const double tuft = fractal(u, v, 32, 2, 23u);
    const double blade = noise(u, v, 128, 128, 37u);
    const double t = 0.55 * patch + 0.27 * tuft + 0.18 * blade;
    if (t < 0.5) {
        mix(dark, lush, smooth(0.15, 0.5, t), rgb);
    } else {
        mix(lush, light, smooth(0.5, 0.85, t), rgb);
    }
    // Drier, yellower grass in some places.
    const double dry = 0.45 * smooth(0.55, 0.85, noise(u, v, 8, 8, 41u));
    const double straw[3] = {rgb[0] * 1.45, rgb[1] * 1.05, rgb[2] * 0.8};
    mix(rgb, straw, dry, rgb);
    const double speckle = 0.86 + 0.28 * hash01(i, j, 53u);
    for (int k = 0; k < 3; ++k) rgb[k] *= speckle;
}

// Asphalt: dark grain with lighter stones, worn and stained in patches.
void asphaltTexel(double u, double v, int i, int j, double aspect, double rgb[3]) {
    double grey = 0.26 + 0.07 * (hash01(i, j, 61u) - 0.5);
    const double stones = noise(u, v, 96, int(96 * aspect), 67u);
    grey += 0.07 * smooth(0.72, 0.9, stones);
    grey -= 0.05 * smooth(0.75, 0.95, noise(u, v, 48, int(48 * aspect), 71u));
    const double worn = fractal(u, v, 4, 3, 73u);
    grey *= 0.86 + 0.28 * worn;
    rgb[0] = grey;
    rgb[1] = grey;
    rgb[2] = grey * 1.04;
}

// Coverage (0 to 1) of [from, to) within the texel [x0, x1) of one axis.
double coverage(double from, double to, double x0, double x1) {
    return std::max(0.0, std::min(to, x1) - std::max(from, x0)) / (x1 - x0);
}

// Lane markings on a road tile: s runs across the road, t along it.
double paint(int i, int j, int width, int height) {
    const double s0 = double(i) / width, s1 = double(i + 1) / width;
    const double t0 = double(j) / height, t1 = double(j + 1) / height;
    const double edge = coverage(0.030, 0.055, s0, s1) + coverage(0.945, 0.970, s0, s1);
    const double centre = coverage(0.4905, 0.5095, s0, s1) * coverage(0.0, 0.25, t0, t1);
    return std::min(1.0, edge + centre);
}

void concreteTexel(double u, double v, int i, int j, double rgb[3]) {
    double grey = 0.52 + 0.05 * (hash01(i, j, 83u) - 0.5);
    grey *= 0.9 + 0.2 * fractal(u, v, 8, 3, 89u);
    rgb[0] = grey * 1.02;
    rgb[1] = grey;
    rgb[2] = grey * 0.97;
}

enum class Kind { GRASS, ASPHALT, ROAD, CONCRETE, NONE };

Kind kindOf(const char* name) {
    if (!name) return Kind::NONE;
    if (std::strcmp(name, "grass") == 0) return Kind::GRASS;
    if (std::strcmp(name, "asphalt") == 0) return Kind::ASPHALT;
    if (std::strcmp(name, "road") == 0) return Kind::ROAD;
    if (std::strcmp(name, "concrete") == 0) return Kind::CONCRETE;
    return Kind::NONE;
}

void setGroundFilters(tdTexture* texture) {
    texture->setWrap(tdTexture::WRAP_REPEAT, tdTexture::WRAP_REPEAT, 0, 0);
    texture->setMinFilter(tdTexture::FILTER_LINEAR, tdTexture::FILTER_LINEAR);
    texture->setMagFilter(tdTexture::FILTER_LINEAR);
    // No anisotropic filtering: on Mesa's llvmpipe it costs a hundred times
    // the frame for a terrain seen at a grazing angle.
}

}  // namespace

namespace tdu {

bool isSurfaceTextureName(const char* name) { return kindOf(name) != Kind::NONE; }

tdTexture* makeSurfaceTexture(const char* name) {
    const Kind kind = kindOf(name);
    if (kind == Kind::NONE) return nullptr;
    const int width = 256, height = kind == Kind::ROAD ? 512 : 256;
    void* bits = tbAllocRef::malloc(std::size_t(width) * std::size_t(height) * 3);
    if (!bits) return nullptr;
    auto* texels = static_cast<unsigned char*>(bits);
    const double aspect = double(height) / width;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const double u = (i + 0.5) / width, v = (j + 0.5) / height;
            double rgb[3] = {0.0, 0.0, 0.0};
            switch (kind) {
                case Kind::GRASS:
                    grassTexel(u, v, i, j, rgb);
                    break;
                case Kind::ASPHALT:
                    asphaltTexel(u, v, i, j, aspect, rgb);
                    break;
                case Kind::ROAD: {
                    asphaltTexel(u, v, i, j, aspect, rgb);
                    // Road paint, a little worn where the tyres run.
                    const double wear = 0.86 + 0.14 * noise(u, v, 16, 32, 97u);
                    const double white[3] = {0.84 * wear, 0.84 * wear, 0.80 * wear};
                    mix(rgb, white, paint(i, j, width, height), rgb);
                    break;
                }
                case Kind::CONCRETE:
                    concreteTexel(u, v, i, j, rgb);
                    break;
                case Kind::NONE:
                    break;
            }
            unsigned char* texel = texels + (std::size_t(j) * width + i) * 3;
            for (int k = 0; k < 3; ++k) texel[k] = toByte(rgb[k]);
        }
    }
    tdTexture* texture = new tdTexture;
    if (!texture) {
        tbRef(bits);
        tbUnref(bits);
        return nullptr;
    }
    texture->setFormat(tdTexture::FORMAT_RGB, tdTexture::TYPE_UNSIGNED_BYTE);
    texture->setDimensions(width, height, 0, 0);
    texture->setImageLevel(0, bits);
    setGroundFilters(texture);
    return texture;
}

tdTexture* obtainSurfaceTexture(const char* name, const std::string& folder) {
    if (!name || !*name) return nullptr;
    // Kept until the library is unloaded: states name them by plain pointer.
    static std::mutex lock;
    static std::map<std::string, tbRefPtr<tdTexture>>* cache = new std::map<std::string, tbRefPtr<tdTexture>>;
    std::string key = name;
    const bool generated = isSurfaceTextureName(name);
    if (!generated && key[0] != '/' && !folder.empty()) key = folder + "/" + key;
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second.get();
    tdTexture* texture = nullptr;
    if (generated) {
        texture = makeSurfaceTexture(name);
    } else {
        tbRefPtr<tdTextureFactory> factory = new tdTextureFactory;
        texture = factory->read(key.c_str(), nullptr, false, nullptr, nullptr, 0);
        if (texture) setGroundFilters(texture);
    }
    if (!texture) return nullptr;
    (*cache)[key] = texture;
    return texture;
}

}  // namespace tdu
