#pragma once

#include <string>

#include "host/render/tdImage.h"

struct WebPAnimEncoder;

namespace lobeview {

// An animated WebP of one window's frames, made with libwebp's animation
// encoder. Each frame is encoded as it is added, so only the compressed
// frames are kept while the run goes on; finish() assembles the file and
// writes it under a temporary name that is renamed into place, so a run
// that fails on the way leaves no half-written animation. Frames are lossy
// at quality 90, where dark night frames show no blocks (six seconds of
// 480 x 270 at 30 frames a second take about half a megabyte), and the
// animation loops.
class Animation {
public:
    Animation() = default;
    ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // Starts an animation of width x height frames. False with the reason.
    bool begin(int width, int height, std::string& error);
    // Adds an RGB frame of the animation's size, shown from timestampMs
    // (milliseconds from the start, increasing from frame to frame).
    bool add(const tdImage& image, int timestampMs, std::string& error);
    // Ends the last frame at endMs and writes the file. False with the reason.
    bool finish(const std::string& file, int endMs, std::string& error);
    int getFrameCount() const { return m_frames; }

private:
    WebPAnimEncoder* m_encoder = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_frames = 0;
};

// When each frame of an animation starts, in milliseconds, for frames that
// last frameTime seconds each: frame i (from 0) at i x frameTime rounded,
// and at least a millisecond after the one before. False when the
// animation would outlast the WebP format's timestamps (about 24 days).
bool frameTimestamp(int frame, double frameTime, int* milliseconds);

}  // namespace lobeview
