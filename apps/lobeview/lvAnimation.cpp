#include "apps/lobeview/lvAnimation.h"

#include <sys/stat.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lobeview {
namespace {

constexpr float QUALITY = 90.0f;

// Writes the bytes to a unique temporary beside the file and renames it
// over the file once complete.
bool writeWhole(const std::string& file, const std::uint8_t* bytes, std::size_t size, std::string& error) {
    std::string temporary = file + ".XXXXXX";
    const int descriptor = ::mkstemp(&temporary[0]);
    if (descriptor < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(descriptor, 0644);
    std::FILE* out = ::fdopen(descriptor, "wb");
    if (!out) {
        error = std::string("cannot write: ") + std::strerror(errno);
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes, 1, size, out) == size;
    if (!ok) error = std::string("cannot write: ") + std::strerror(errno);
    if (std::fclose(out) != 0 && ok) {
        error = std::string("cannot write: ") + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temporary.c_str(), file.c_str()) != 0) {
        error = std::string("cannot rename the temporary file into place: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

Animation::~Animation() {
    if (m_encoder) WebPAnimEncoderDelete(m_encoder);
}

bool Animation::begin(int width, int height, std::string& error) {
    if (m_encoder) {
        error = "the animation has begun already";
        return false;
    }
    if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
        error = "an animated WebP cannot be " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels (each edge 1 to " + std::to_string(WEBP_MAX_DIMENSION) + ")";
        return false;
    }
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        error = "the WebP library does not match the one lobeview was built with";
        return false;
    }
    options.anim_params.loop_count = 0;  // for ever
    m_encoder = WebPAnimEncoderNew(width, height, &options);
    if (!m_encoder) {
        error = "the WebP library cannot start an animation of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels";
        return false;
    }
    m_width = width;
    m_height = height;
    m_frames = 0;
    return true;
}

bool Animation::add(const tdImage& image, int timestampMs, std::string& error) {
    if (!m_encoder) {
        error = "the animation has not begun";
        return false;
    }
    if (image.width != m_width || image.height != m_height || image.channels != 3 ||
        image.pixels.size() != std::size_t(m_width) * std::size_t(m_height) * 3u) {
        error = "a frame of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels does not fit an animation of " + std::to_string(m_width) + " x " + std::to_string(m_height);
        return false;
    }
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, QUALITY) || !WebPValidateConfig(&config)) {
        error = "the WebP library refuses its own settings";
        return false;
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        error = "the WebP library does not match the one lobeview was built with";
        return false;
    }
    picture.width = m_width;
    picture.height = m_height;
    picture.use_argb = 0;
    bool ok = WebPPictureImportRGB(&picture, image.pixels.data(), m_width * 3) != 0;
    if (!ok) error = "out of memory for a frame of the animation";
    if (ok && !WebPAnimEncoderAdd(m_encoder, &picture, timestampMs, &config)) {
        error = std::string("cannot encode frame ") + std::to_string(m_frames + 1) + ": " +
                WebPAnimEncoderGetError(m_encoder);
        ok = false;
    }
    WebPPictureFree(&picture);
    if (ok) ++m_frames;
    return ok;
}

bool Animation::finish(const std::string& file, int endMs, std::string& error) {
    if (!m_encoder || m_frames == 0) {
        error = "the animation has no frames";
        return false;
    }
    if (!WebPAnimEncoderAdd(m_encoder, nullptr, endMs, nullptr)) {
        error = std::string("cannot end the animation: ") + WebPAnimEncoderGetError(m_encoder);
        return false;
    }
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(m_encoder, &data)) {
        error = std::string("cannot assemble the animation: ") + WebPAnimEncoderGetError(m_encoder);
        WebPDataClear(&data);
        return false;
    }
    const bool ok = writeWhole(file, data.bytes, data.size, error);
    WebPDataClear(&data);
    return ok;
}

bool frameTimestamp(int frame, double frameTime, int* milliseconds) {
    const double at = std::round(double(frame) * frameTime * 1000.0);
    if (!(at <= double(INT_MAX)) || frame < 0) return false;
    *milliseconds = at > double(frame) ? int(at) : frame;
    return true;
}

}  // namespace lobeview
