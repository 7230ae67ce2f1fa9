/*
 * Shows module data with a window's image in two ways: world-space lines drawn into the image, and
 * textures read back and written to files of their own. Views::prepare has to run first, since
 * show passes over a view whose module is still null. Lines go from show to drawSegments, which
 * cuts them at the near plane and projects them, then to drawLine, which clips them to the
 * channel's rectangle and sets pixels. The names of written files collect in the Views object for
 * printWritten until show gets a different frame number.
 */
#include "apps/lobeview/lvViews.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "apps/lobeview/lvOutput.h"
#include "host/app/taModule.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgWindow.h"

namespace lobeview {
namespace {

constexpr const char* LIGHT_MAP_VIEW = "lightmap";
constexpr const char* FOOTPRINTS_VIEW = "footprints";

taModule* moduleWithView(const char* view) {
    for (std::size_t i = 0; i < taModule::getNumModules(); ++i) {
        taModule* module = taModule::getModule(i);
        if (module && module->hasView(view)) return module;
    }
    return nullptr;
}

// Checks no bounds: the caller must keep x and y inside the image and have at least three
// channels, as drawLine does. A fourth channel keeps its value.
void plot(tdImage& image, int x, int y, const unsigned char colour[3]) {
    unsigned char* pixel = image.row(y) + std::size_t(x) * std::size_t(image.channels);
    pixel[0] = colour[0];
    pixel[1] = colour[1];
    pixel[2] = colour[2];
}

// Liang-Barsky: cuts the segment to the part inside [left, right] x [top,
// bottom]; false when none of it is.
bool clipToRectangle(double& x0, double& y0, double& x1, double& y1, double left, double top, double right,
                     double bottom) {
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0.0, t1 = 1.0;
    // Entry i stands for the left, right, top or bottom edge, and the point at t is inside it
    // while t * p[i] <= q[i]. A negative p enters and raises t0, a positive one leaves and lowers
    // t1. For x from -10 to 30 in [0, 20], t0 = 10/40 = 0.25 and t1 = 30/40 = 0.75, which gives 0
    // to 20.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge, the segment never crosses it, so it is either wholly outside or
        // not limited by it; dividing would be by zero.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // Both new ends are computed from the old x0 and y0, so these are overwritten last.
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = ax;
    y0 = ay;
    return true;
}

}  // namespace

const unsigned char* lineColour(std::size_t i) {
    static const unsigned char colours[6][3] = {{255, 0, 255}, {0, 255, 255}, {255, 255, 0},
                                                {255, 128, 0}, {0, 255, 0},   {128, 128, 255}};
    return colours[i % 6];
}

void drawLine(tdImage& image, double x0, double y0, double x1, double y1, double left, double top, double right,
              double bottom, const unsigned char colour[3]) {
    if (image.channels < 3 || image.width <= 0 || image.height <= 0) return;
    // A NaN can slip through the comparisons of the clip and reach the conversion to int, which is
    // undefined for it.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    right = std::min(right, double(image.width));
    bottom = std::min(bottom, double(image.height));
    // Written as a negation so that a NaN bound is turned away as well as an empty rectangle.
    if (!(left < right && top < bottom)) return;
    if (!clipToRectangle(x0, y0, x1, y1, left, top, right, bottom)) return;
    // One pixel per step along the longer axis; the clipped line is no longer
    // than the rectangle's diagonal, so the work is bounded by the image.
    const double length = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
    // At least one step, so that a segment clipped to a single point does not divide by zero
    // below.
    const int steps = std::max(1, int(std::ceil(length)));
    // A clipped end may lie exactly on the right or bottom edge: at right = 640, floor gives 640
    // while the last column is 639, so the clamp pulls it back.
    const int lastColumn = int(std::ceil(right)) - 1, lastRow = int(std::ceil(bottom)) - 1;
    const int firstColumn = int(left), firstRow = int(top);
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const int x = std::clamp(int(std::floor(x0 + (x1 - x0) * t)), firstColumn, lastColumn);
        const int y = std::clamp(int(std::floor(y0 + (y1 - y0) * t)), firstRow, lastRow);
        plot(image, x, y, colour);
    }
}

void drawSegments(tdImage& image, const tgChannel* channel, const std::vector<tbVec3<double>>& segments,
                  const unsigned char colour[3]) {
    if (!channel) return;
    int vx = 0, vy = 0, vw = 0, vh = 0;
    channel->getViewport(&vx, &vy, &vw, &vh);
    if (vw <= 0 || vh <= 0) return;
    double l = 0.0, r = 0.0, b = 0.0, t = 0.0;
    channel->getFrustum(&l, &r, &b, &t);
    const double nearPlane = channel->getNear();
    // These extents are divisors in toImage, and a positive near distance keeps the depth of
    // clipped points above zero.
    if (!(r > l) || !(t > b) || !(nearPlane > 0.0)) return;
    const tbMatrix<double>& worldToEye = channel->getViewMatrixInverse();
    // Eye axes: x right, y forward, z up; the frustum's extents lie on the
    // near plane. The window's rows run down from its top.
    const double top = double(image.height - (vy + vh)), bottom = double(image.height - vy);
    // Scales the point onto the near plane, then maps l..r to the viewport's width. With l = -1, r
    // = 1, near 1 and eye x 2 at depth 4, the plane's x is 0.5 and sx is 0.75, column 600 of 800.
    // The row is subtracted from the height because the viewport counts from the bottom.
    auto toImage = [&](const tbVec3<double>& eye, double* x, double* y) {
        const double sx = (eye[0] * nearPlane / eye[1] - l) / (r - l);
        const double sy = (eye[2] * nearPlane / eye[1] - b) / (t - b);
        *x = vx + sx * vw;
        *y = image.height - (vy + sy * vh);
    };
    // The test on i + 1 copes with an empty list and leaves out an unpaired last point.
    for (std::size_t i = 0; i + 1 < segments.size(); i += 2) {
        tbVec3<double> a = worldToEye.transformPoint(segments[i]);
        tbVec3<double> c = worldToEye.transformPoint(segments[i + 1]);
        // Only what lies beyond the near plane is seen.
        if (a[1] < nearPlane && c[1] < nearPlane) continue;
        // At most one end is short of the plane here, and it moves along the segment onto it. With
        // near 1 and depths -1 and 3, the factor is 2/4 = 0.5. Unmoved, it would be projected with
        // a zero or negative depth.
        if (a[1] < nearPlane) a = a + (c - a) * ((nearPlane - a[1]) / (c[1] - a[1]));
        if (c[1] < nearPlane) c = c + (a - c) * ((nearPlane - c[1]) / (a[1] - c[1]));
        double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
        toImage(a, &x0, &y0);
        toImage(c, &x1, &y1);
        drawLine(image, x0, y0, x1, y1, double(vx), top, double(vx + vw), bottom, colour);
    }
}

// "out.png" with view "lightmap" and channel "left" gives "out-lightmap-left.png". The suffix is
// matched by case, so "out.PNG" keeps its ending inside the stem.
std::string viewFileFor(const std::string& imageFile, const std::string& view, const std::string& channel) {
    std::string stem = imageFile;
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".png") == 0) stem.resize(stem.size() - 4);
    return stem + "-" + view + "-" + channel + ".png";
}

std::vector<std::string> channelFileNames(const tgWindow* window) {
    std::vector<std::string> names;
    for (int i = 0; i < window->getNumChannels(); ++i)
        names.push_back(safeFileName(window->getChannel(i)->getNameOrEmpty()));
    // Duplicates are counted in the untouched names, so each sharer gets its number: "a", "b", "a"
    // become "a-1", "b", "a-3". Renaming in place would leave the last "a" looking unique.
    std::vector<std::string> unique = names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (std::count(names.begin(), names.end(), names[i]) > 1) unique[i] = names[i] + "-" + std::to_string(i + 1);
    return unique;
}

bool Views::prepare(const std::vector<std::string>& views, std::string& error) {
    for (const std::string& view : views) {
        taModule* module = moduleWithView(view.c_str());
        if (!module) {
            error = "--view " + view + ": no loaded module has that view";
            return false;
        }
        if (view == LIGHT_MAP_VIEW) m_lightMap = module;
        if (view == FOOTPRINTS_VIEW) m_footprints = module;
    }
    return true;
}

bool Views::show(tgWindow* window, const std::string& imageFile, int frame, tdImage& image, std::string& error) {
    // Each call handles one window, so the list grows over calls with the same frame number and is
    // emptied when the number changes.
    if (frame != m_frame) {
        m_frame = frame;
        m_written.clear();
    }
    if (m_footprints) {
        std::vector<taModule::ViewLines> lines;
        if (m_footprints->getViewLines(FOOTPRINTS_VIEW, &lines))
            for (std::size_t i = 0; i < lines.size(); ++i)
                for (int c = 0; c < window->getNumChannels(); ++c)
                    drawSegments(image, window->getChannel(c), lines[i].segments, lineColour(i));
    }
    if (m_lightMap) {
        const std::vector<std::string> names = channelFileNames(window);
        tdImage map;
        for (int c = 0; c < window->getNumChannels(); ++c) {
            const tgChannel* channel = window->getChannel(c);
            tdTexture* texture = m_lightMap->getViewTexture(LIGHT_MAP_VIEW, channel);
            if (!texture) {
                // insert reports true only for a channel not yet in the set, which keeps the
                // message from repeating every frame.
                if (m_reportedNoMap.insert(channel).second)
                    std::fprintf(stderr,
                                 "lobeview: channel '%s' of window '%s' has no light map to show (the light map is "
                                 "off, or does not draw that channel); no light-map image for it\n",
                                 channel->getNameOrEmpty(), window->getNameOrEmpty());
                continue;
            }
            const std::string file = viewFileFor(imageFile, LIGHT_MAP_VIEW, names[std::size_t(c)]);
            if (!window->readTexture(texture, map)) {
                error = "cannot read back the light map of channel '" + std::string(channel->getNameOrEmpty()) + "'";
                return false;
            }
            if (!OutputPlan::write(file, map, error)) {
                // The right side is built before the assignment, so the text write left in error
                // stays at the end of the message.
                error = "cannot write '" + file + "': " + error;
                return false;
            }
            // Added only after the write succeeded, so printWritten does not name a failed file.
            m_written.push_back(file + " (" + std::to_string(map.width) + "x" + std::to_string(map.height) + ")");
        }
    }
    return true;
}

void Views::printWritten(std::FILE* out) const {
    for (const std::string& file : m_written) std::fprintf(out, "lobeview: wrote %s\n", file.c_str());
}

}  // namespace lobeview
