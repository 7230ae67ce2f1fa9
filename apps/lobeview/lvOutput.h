#pragma once

#include <string>
#include <vector>

#include "host/render/tdImage.h"

namespace lobeview {

// Where the images go. A --output ending in ".png" is one file for the last
// frame, one ending in ".webp" an animation of every frame the run counts;
// anything else is a folder (made when missing) that receives STEM.png, or
// STEM_0001.png ... with a sequence. With several windows each file name
// gets -WINDOW before the number and the extension. Names taken
// from the configuration are reduced to letters, digits, '-', '_' and '.',
// so that a window's name can never lead the file out of the folder.
class OutputPlan {
public:
    // Checks, making nothing, that the output could be made: no file in the
    // way of the folder, and the deepest existing folder takes a probe file.
    // False with the reason in error.
    static bool check(const std::string& output, std::string& error);
    // Decides the layout, makes the folder and checks, by writing a probe
    // file, that it can take images. False with the reason in error.
    bool prepare(const std::string& output, const std::string& stem, bool sequence, std::string& error);
    // The file for a window's image; frame 0 for the last-frame image (and
    // for the animation, which is one file for all frames).
    std::string fileFor(const std::string& windowName, bool severalWindows, int frame) const;
    // True when the output is an animated WebP of every frame.
    bool isAnimation() const { return m_animation; }
    // Whether an output names an animated WebP file (ends in ".webp").
    static bool namesAnimation(const std::string& output);
    // Writes an image (to a temporary name, then renamed). False with the reason.
    static bool write(const std::string& file, const tdImage& image, std::string& error);
    const std::string& getFolder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_stem;
    bool m_sequence = false;
    bool m_animation = false;
};

// A name reduced to characters that are safe in a file name; "" becomes "unnamed".
std::string safeFileName(const std::string& name);
// The file name of a path without its folder and its extension.
std::string stemOf(const std::string& path);

}  // namespace lobeview
