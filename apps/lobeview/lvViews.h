#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "host/base/tbVec3.h"
#include "host/render/tdImage.h"

class taModule;
class tgChannel;
class tgWindow;

namespace lobeview {

// The views of --view: what the module builds, shown with the images. Each
// view is asked of the first loaded module that has it. "lightmap" writes
// each channel's light-map texture beside the window's image; "footprints"
// draws every lobe's footprint grid over the image. Application thread,
// between frames.
class Views {
public:
    // Finds the module of each view. False with the reason in error when no
    // loaded module has one of them.
    bool prepare(const std::vector<std::string>& views, std::string& error);
    bool empty() const { return m_lightMap == nullptr && m_footprints == nullptr; }
    // Shows the views of one window's image of a frame: draws the lines into
    // image (before it is written as imageFile) and writes each channel's
    // texture beside imageFile. A channel without a texture is said once per
    // run and skipped. False with the reason in error when a file cannot be
    // read back or written.
    bool show(tgWindow* window, const std::string& imageFile, int frame, tdImage& image, std::string& error);
    // Says what the last frame shown wrote, one line each ("lobeview: wrote ...").
    void printWritten(std::FILE* out) const;

private:
    taModule* m_lightMap = nullptr;
    taModule* m_footprints = nullptr;
    int m_frame = -1;
    std::vector<std::string> m_written;          // files of the last frame shown
    std::set<const tgChannel*> m_reportedNoMap;  // channels already said to have no map
};

// The file of a channel's view beside an image: IMAGE-VIEW-CHANNEL.png, with
// IMAGE the image's file name without ".png".
std::string viewFileFor(const std::string& imageFile, const std::string& view, const std::string& channel);
// The part of each channel of a window in the names of its view files: its
// name made safe for a file name, or, where two channels of the window would
// share that, the name with the channel's place in the window (1, 2, ...).
std::vector<std::string> channelFileNames(const tgWindow* window);

// Colour i of the lines, one of six that a scene seldom has, in turn.
const unsigned char* lineColour(std::size_t i);
// Draws a line of one-pixel width from (x0, y0) to (x1, y1), image
// coordinates (x right, y down, pixel (c, r) covering c..c+1 and r..r+1),
// clipped to the rectangle [left, right) x [top, bottom) of an RGB image.
void drawLine(tdImage& image, double x0, double y0, double x1, double y1, double left, double top, double right,
              double bottom, const unsigned char colour[3]);
// Draws segments (pairs of world points) as a channel of the window sees
// them, over its part of the window's image (which is image.height tall),
// clipped at the channel's near plane and its draw area.
void drawSegments(tdImage& image, const tgChannel* channel, const std::vector<tbVec3<double>>& segments,
                  const unsigned char colour[3]);

}  // namespace lobeview
