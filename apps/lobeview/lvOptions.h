#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/base/tbNotify.h"

namespace lobeview {

// What the command line asks for. Parsing checks every value; a fault gives
// a message naming the option and the viewer stops with status 2.
struct Options {
    std::string configFile;         // empty: the default night scene
    int frames = 60;                // frames to run (1 or more)
    bool framesSet = false;         // --frames was given
    double frameTime = 1.0 / 60.0;  // simulated seconds per frame
    std::string output = "out";     // a .png file, a .webp animation, or a folder
    bool outputSet = false;         // --output was given
    bool sequence = false;          // every frame into the output folder
    int width = 0, height = 0;      // 0: the windows' own sizes
    int samples = -1;               // samples per pixel of every window; -1: as configured
    bool timeSet = false;
    double timeOfDay = 0.0;                     // hours, for every environment
    std::string quality;                        // "", "good", "better" or "best"
    int lobes = -1;                             // every lobe's own switch: -1 as configured, 0 off, 1 on
    int lightmap = -1;                          // the light map's global switch: -1 as configured, 0 off, 1 on
    int notifyLevel = tbNotify::LEVEL_WARNING;  // the threshold
    std::vector<std::string> modulePath;        // replaces the default module search path
    std::string progress = "auto";              // auto, bar, lines, none
    std::vector<std::string> views;             // --view: "lightmap", "footprints", each once, in the order given
    std::string threading = "pipelined";        // the frame loop's threading model: single or pipelined
    bool help = false;
    bool version = false;
    bool check = false;       // judge the configuration only: no window, frame or image
    bool window = false;      // --window: X11 windows in real time, keys (apps/lobeview/lvLive.h)
    std::string listClasses;  // --list-classes: "text" or "markdown"; "": not asked for
    bool schema = false;      // --schema: print the XML Schema of configurations
    // An image generator's (apps/lobeview/lvDis.h).
    std::string channel;     // render only this channel; "": every channel
    int disPort = -1;        // UDP port of the DIS exercise (0: any free one); -1: no DIS
    std::string disAddress;  // "": 127.0.0.1
    int disExercise = 0;     // 0: every exercise
};

// Parses argv into options. Returns true, or false with the reason in error.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);
// Writes the --help text.
void printUsage(std::FILE* out);

}  // namespace lobeview
