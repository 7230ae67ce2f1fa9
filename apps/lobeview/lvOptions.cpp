#include "apps/lobeview/lvOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lobeview {
namespace {

bool parseInt(const char* text, long minimum, long maximum, int* value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || v < minimum || v > maximum) return false;
    *value = int(v);
    return true;
}

bool parseDouble(const char* text, double* value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (errno || !end || *end || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool parseSize(const char* text, int* width, int* height) {
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    const std::string w(text, x);
    return parseInt(w.c_str(), 1, 8192, width) && parseInt(x + 1, 1, 8192, height);
}

}  // namespace

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: lobeview [config.xml] [options]\n"
                 "Loads the light-lobe module and a scene configuration, runs frames headless and\n"
                 "writes each window's image as PNG (the channels of a window share its image).\n"
                 "Without a configuration it renders the project's night scene (night_drive.xml).\n"
                 "\n"
                 "options:\n"
                 "  --frames N           frames to run (default 60)\n"
                 "  --frame-time S       simulated seconds per frame (default 0.016667)\n"
                 "  --output PATH        a .png file for the last frame, or a folder (default: out);\n"
                 "                       several windows add -WINDOW to the file name\n"
                 "  --sequence           write every frame into the output folder, numbered\n"
                 "  --size WxH           render every window at this size\n"
                 "  --time HOURS         time of day of every environment (0 to 24)\n"
                 "  --quality Q          light-map quality: good, better or best\n"
                 "  --lobes on|off       switch every lobe on or off (off: the night stays dark)\n"
                 "  --lightmap on|off    the light map as a whole; off: no lobe light and no night\n"
                 "                       darkening either (the scene as drawn)\n"
                 "  --notify LEVEL       show messages of this level and up (2 trace .. 6 fatal; default 5)\n"
                 "  --module-path DIR    search libtalightlobe.so only in DIR (repeatable; default: the\n"
                 "                       folder of libtahost, then the install folder of libraries)\n"
                 "  --progress MODE      auto (a bar on a terminal, lines otherwise), bar, lines or none\n"
                 "  --help               show this text\n"
                 "\n"
                 "Before the frames it counts, lobeview runs 2 warm-up frames that it does not write:\n"
                 "the light map's first frame takes full daylight, and the beams' first ground hits\n"
                 "arrive two frames after they are asked for. So even --frames 1 shows the night\n"
                 "with its beams lit. (The module's statistics count the warm-up frames too.)\n"
                 "\n"
                 "Exit status: 0 done, 1 the scene could not be rendered or written, 2 bad command line.\n");
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = nullptr;
        auto needValue = [&]() {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--frames") {
            if (!needValue()) return false;
            if (!parseInt(value, 1, 1000000, &options.frames)) {
                error = "--frames wants a whole number from 1 to 1000000, not '" + std::string(value) + "'";
                return false;
            }
        } else if (arg == "--frame-time") {
            if (!needValue()) return false;
            if (!parseDouble(value, &options.frameTime) || options.frameTime <= 0.0 || options.frameTime > 3600.0) {
                error = "--frame-time wants seconds above 0, not '" + std::string(value) + "'";
                return false;
            }
        } else if (arg == "--output" || arg == "-o") {
            if (!needValue()) return false;
            if (!*value) {
                error = "--output wants a file or folder name";
                return false;
            }
            options.output = value;
        } else if (arg == "--sequence") {
            options.sequence = true;
        } else if (arg == "--size") {
            if (!needValue()) return false;
            if (!parseSize(value, &options.width, &options.height)) {
                error = "--size wants WIDTHxHEIGHT from 1x1 to 8192x8192, not '" + std::string(value) + "'";
                return false;
            }
        } else if (arg == "--time") {
            if (!needValue()) return false;
            if (!parseDouble(value, &options.timeOfDay) || options.timeOfDay < 0.0 || options.timeOfDay > 24.0) {
                error = "--time wants hours from 0 to 24, not '" + std::string(value) + "'";
                return false;
            }
            options.timeSet = true;
        } else if (arg == "--quality") {
            if (!needValue()) return false;
            options.quality = value;
            if (options.quality != "good" && options.quality != "better" && options.quality != "best") {
                error = "--quality wants good, better or best, not '" + options.quality + "'";
                return false;
            }
        } else if (arg == "--lobes") {
            if (!needValue()) return false;
            const std::string v = value;
            if (v == "on")
                options.lobes = 1;
            else if (v == "off")
                options.lobes = 0;
            else {
                error = "--lobes wants on or off, not '" + v + "'";
                return false;
            }
        } else if (arg == "--lightmap") {
            if (!needValue()) return false;
            const std::string v = value;
            if (v == "on")
                options.lightmap = 1;
            else if (v == "off")
                options.lightmap = 0;
            else {
                error = "--lightmap wants on or off, not '" + v + "'";
                return false;
            }
        } else if (arg == "--notify") {
            if (!needValue()) return false;
            if (!parseInt(value, 0, 7, &options.notifyLevel)) {
                error = "--notify wants a level from 0 to 7, not '" + std::string(value) + "'";
                return false;
            }
        } else if (arg == "--module-path") {
            if (!needValue()) return false;
            if (!*value) {
                error = "--module-path wants a folder";
                return false;
            }
            options.modulePath.push_back(value);
        } else if (arg == "--progress") {
            if (!needValue()) return false;
            options.progress = value;
            if (options.progress != "auto" && options.progress != "bar" && options.progress != "lines" &&
                options.progress != "none") {
                error = "--progress wants auto, bar, lines or none, not '" + options.progress + "'";
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else if (options.configFile.empty()) {
            options.configFile = arg;
        } else {
            error = "only one configuration file, not '" + options.configFile + "' and '" + arg + "'";
            return false;
        }
    }
    if (options.sequence) {
        const std::string& out = options.output;
        if (out.size() >= 4 && out.compare(out.size() - 4, 4, ".png") == 0) {
            error = "--sequence writes numbered images into a folder; --output names a .png file";
            return false;
        }
    }
    return true;
}

}  // namespace lobeview
