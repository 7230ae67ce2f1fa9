// The intensity-image generator shared by the lobes' textures and the light
// map's own texture.

#include <cmath>
#include <cstddef>

#include "lightmap/taLightMap.h"

void taLightMap::creatLightTextureBits(int size, taLightLobe::Falloff falloff, unsigned char* bits) {
    if (size <= 0 || !bits) return;
    const int n = size;
    const double center = n * 0.5;
    const double radius = n * 0.37037037037037035;  // 10/27 of the edge
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double dx = j - center;
            const double dy = i - center;
            const double r = std::sqrt(dx * dx + dy * dy) / radius;
            double f;
            switch (falloff) {
                case taLightLobe::FALLOFF_SQUARED:
                    f = r * r;
                    break;
                case taLightLobe::FALLOFF_CUBIC:
                    f = r * r * r;
                    break;
                default:
                    f = r;
                    break;  // linear, and any unknown law
            }
            if (f > 1.0) f = 1.0;
            double v = 255.0 * (1.0 - f);
            if (n < 16) v *= n * 0.125;  // small images are darker
            // Sizes 9 to 15 scale the centre past 255: clamp instead of
            // letting the byte wrap around.
            if (v > 255.0) v = 255.0;
            const auto byte = static_cast<unsigned char>(v);
            unsigned char* texel = bits + 3 * (std::size_t(i) * std::size_t(n) + std::size_t(j));
            texel[0] = texel[1] = texel[2] = byte;
        }
    }
    const std::size_t rowBytes = std::size_t(n) * 3;
    for (std::size_t b = 0; b < rowBytes; ++b) {
        bits[b] = 0;                                  // first row
        bits[std::size_t(n - 1) * rowBytes + b] = 0;  // last row
    }
    for (int i = 0; i < n; ++i) {
        unsigned char* row = bits + std::size_t(i) * rowBytes;
        row[0] = row[1] = row[2] = 0;
        row[rowBytes - 3] = row[rowBytes - 2] = row[rowBytes - 1] = 0;
    }
}
