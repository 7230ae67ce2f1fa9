// A lobe's texture made from a photometric (IESNA LM-63) file: the candela
// distribution seen through the lobe's cone.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "host/base/tbMath.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "lobe/Implementation/taLightTextureCache.h"
#include "lobe/taLightLobe.h"

void taLightLobe::createIesTextureBits(const tdPhotometricData& data, int size, float spreadAngle,
                                       unsigned char* bits) {
    if (size <= 0 || !bits) return;
    const std::size_t n = std::size_t(size);
    std::memset(bits, 0, n * n * 3);
    // The tangent of half the spread angle, as computeTexMat takes it: the
    // texture's s and t span it on either side of the axis.
    const double h = float(std::tan(double(spreadAngle) * tbMath<double>::DEG2RAD * 0.5));
    const double peak = data.getPeakCandela();
    if (!std::isfinite(h) || !(peak > 0.0)) return;
    // The outermost ring stays black, as in generated images, so that
    // clamped sampling never carries light past the footprint.
    for (int i = 1; i + 1 < size; ++i) {
        // Row i is t = (i + 0.5) / size: from below the axis (the lobe's -z)
        // to above it; column j likewise from its left (-x) to its right.
        const double z = h * (2.0 * (i + 0.5) / size - 1.0);
        for (int j = 1; j + 1 < size; ++j) {
            const double x = h * (2.0 * (j + 0.5) / size - 1.0);
            double v = 255.0 * data.getCandelaInDirection(x, 1.0, z) / peak + 0.5;
            if (!(v > 0.0)) v = 0.0;
            if (v > 255.0) v = 255.0;
            unsigned char* texel = bits + 3 * (std::size_t(i) * n + std::size_t(j));
            texel[0] = texel[1] = texel[2] = static_cast<unsigned char>(v);
        }
    }
}

void taLightLobe::createIesTex() {
    if (!m_iesData) return;
    // Lobes with the same distribution, size and spread angle share the
    // texture; no memory for a new one keeps the previous texture.
    tbRefPtr<tdTexture> texture =
        taLightTextureCache::acquirePhotometric(m_iesData.get(), m_textureSize, m_spreadAngle);
    if (!texture) return;
    m_texture = texture.get();
    m_iesSpreadAngle = m_spreadAngle;
}

int taLightLobe::setIesFile(const char* file) {
    if (!file || !*file) return TB_SUCCESS;
    std::string error;
    // Lobes that read the same file, unchanged since, share its distribution.
    tbRefPtr<const tdPhotometricData> data = taLightTextureCache::acquirePhotometricData(file, error);
    if (!data) {
        // The reader's message names the file and, for a fault in it, the line.
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "%s", error.c_str());
        return TB_FAILURE;
    }
    shareIes(data.get(), file);
    return TB_SUCCESS;
}

bool taLightLobe::iesTextureIsStale() const {
    if (!m_iesData) return false;
    if (!m_texture) return true;
    // Bit for bit, so that a spread angle that is not a number does not
    // make the texture again every frame.
    return std::memcmp(&m_iesSpreadAngle, &m_spreadAngle, sizeof(float)) != 0;
}

void taLightLobe::shareIes(const tdPhotometricData* data, const char* file) {
    m_iesData = data;
    m_iesFile = file;
    m_textureFile = "";
    createIesTex();
}
