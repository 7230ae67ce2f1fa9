/*
 * Turns the command line into an Options record and prints the help text. parseOptions() walks the
 * arguments from left to right; a numeric value goes through a parser that returns a Parsed, and
 * accept() makes the message from it. The first fault ends the walk with false and its text in
 * error. Rules that join several options are checked after the walk, since options may come in any
 * order. The DIS and live parts add their own checks and help text through functions called from
 * here.
 */
#include "apps/lobeview/lvOptions.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "apps/lobeview/lvAnimation.h"
#include "apps/lobeview/lvDis.h"
#include "apps/lobeview/lvLive.h"

namespace lobeview {
namespace {

// What became of a value: read and in range, not a value of its kind at all,
// or a value of its kind outside the option's range.
enum class Parsed { OK, UNREADABLE, OUT_OF_RANGE };

// Writes *value only on OK. The whole text must be a number: "12x" is UNREADABLE, while "0" with a
// minimum of 1 is OUT_OF_RANGE. The limits must themselves fit an int, because the result is
// narrowed to one.
Parsed parseInt(const char* text, long minimum, long maximum, int* value) {
    if (!text || !*text) return Parsed::UNREADABLE;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would condemn a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end) return Parsed::UNREADABLE;
    // A number too long for a long comes back clamped with ERANGE, so twenty nines are reported as
    // out of range, not as unreadable.
    if (errno == ERANGE || v < minimum || v > maximum) return Parsed::OUT_OF_RANGE;
    *value = int(v);
    return Parsed::OK;
}

// Within [minimum, maximum], or above minimum when aboveMinimum.
Parsed parseDouble(const char* text, double minimum, double maximum, bool aboveMinimum, double* value) {
    if (!text || !*text) return Parsed::UNREADABLE;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // NaN has to be caught here: every comparison with it is false, so it would pass the range
    // test below.
    if (!end || end == text || *end || std::isnan(v)) return Parsed::UNREADABLE;
    // With aboveMinimum the lower limit itself is refused: --frame-time 0 is out of range although
    // its minimum is 0.
    if (std::isinf(v) || v < minimum || v > maximum || (aboveMinimum && v == minimum)) return Parsed::OUT_OF_RANGE;
    *value = v;
    return Parsed::OK;
}

// Splits at the first 'x', so "640x480" gives 640 and 480, and "640x480x2" fails because "480x2"
// is no number. Both results are written together or not at all; text must not be null.
Parsed parseSize(const char* text, int* width, int* height) {
    const char* x = std::strchr(text, 'x');
    if (!x) return Parsed::UNREADABLE;
    const std::string w(text, x);
    int wide = 0, high = 0;
    const Parsed pw = parseInt(w.c_str(), 1, 8192, &wide), ph = parseInt(x + 1, 1, 8192, &high);
    // An unreadable half outweighs one out of range: "9000xabc" gets the message about the form,
    // not the one about the limits.
    if (pw == Parsed::UNREADABLE || ph == Parsed::UNREADABLE) return Parsed::UNREADABLE;
    if (pw == Parsed::OUT_OF_RANGE || ph == Parsed::OUT_OF_RANGE) return Parsed::OUT_OF_RANGE;
    *width = wide;
    *height = high;
    return Parsed::OK;
}

// Turns a parse result into the option's message: what it wants when the
// text is no value of its kind, the range when the value lies outside it.
bool accept(Parsed parsed, const std::string& option, const char* value, const std::string& wants,
            const std::string& range, std::string& error) {
    // For --frames, "abc" gives "--frames wants a whole number from 1 to 1000000, not 'abc'", and
    // "0" gives "--frames 0 is out of range (1 to 1000000)". On OK the error text is left alone.
    if (parsed == Parsed::UNREADABLE) error = option + " wants " + wants + ", not '" + value + "'";
    if (parsed == Parsed::OUT_OF_RANGE) error = option + " " + value + " is out of range (" + range + ")";
    return parsed == Parsed::OK;
}

// stat follows symbolic links, so a link to a folder counts as one. A path that does not exist or
// cannot be examined is not a folder.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Case matters, and a text equal to the suffix counts. The length is tested first because size() -
// n is unsigned and would wrap for a shorter text.
bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Images are PNG, animations WebP: an output whose last name has another
// extension (x.jpg) is a file name the viewer cannot honour, not a folder to
// make. A folder whose name has a dot is named with a trailing '/' or exists
// already.
bool checkOutputName(const std::string& output, std::string& error) {
    // Needs a non-empty output, since back() of an empty string is undefined; the caller refuses
    // that before. The file system is asked here, so the same name can pass or fail depending on
    // whether the folder exists.
    if (output.back() == '/' || isFolder(output)) return true;
    // Only the last part of the path is judged, so a dot in a parent folder, as in "run.jpg/out",
    // does not matter.
    const std::size_t slash = output.rfind('/');
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name without a dot, or with its only dot in front (".out"), has no extension and is taken
    // as a folder. The comparison minds case, so "x.PNG" goes on to the test below and is refused.
    if (dot == std::string::npos || dot == 0 || name.compare(dot, std::string::npos, ".png") == 0 ||
        name.compare(dot, std::string::npos, ".webp") == 0)
        return true;
    const std::string extension = name.substr(dot + 1);
    // Only what looks like a file type is refused: one to five letters or digits with at least one
    // letter. "x.jpg" and "x.mp4" are refused; "run.2024" has no letter and "old.backup" has six
    // characters, so both pass as folder names.
    bool letter = false, word = !extension.empty() && extension.size() <= 5;
    for (char c : extension) {
        // The cast is needed because isalpha and isalnum are undefined for negative values, which
        // a plain char may hold for bytes above 127.
        letter = letter || std::isalpha(static_cast<unsigned char>(c));
        word = word && std::isalnum(static_cast<unsigned char>(c));
    }
    if (!letter || !word) return true;
    error = "--output '" + output +
            "' is not a .png or .webp file name (images are written as PNG, animations as WebP; end a folder name "
            "with '/')";
    return false;
}

}  // namespace

// The ranges and keywords in this text are written by hand and stand again as literals in
// parseOptions(), so a change to one needs the same change in the other.
void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: lobeview [config.xml] [options]\n"
                 "       lobeview --window [config.xml] [options]\n"
                 "       lobeview --check [config.xml]\n"
                 "       lobeview --list-classes[=markdown] | --schema\n"
                 "Loads the light-lobe module and a scene configuration, runs frames headless and\n"
                 "writes each window's image as PNG (the channels of a window share its image).\n"
                 "Without a configuration it renders the project's night scene (night_drive.xml).\n"
                 "\n"
                 "options (a value may also follow an '=': --frames=120):\n"
                 "  --frames N           frames to run, 1 to 1000000 (default 60)\n"
                 "  --frame-time S       simulated seconds per frame, above 0 up to 3600 (default 0.016667)\n"
                 "  -o, --output PATH    a .png file for the last frame, a .webp file for an animation\n"
                 "                       of every frame (looping, lossy, at the frame time), or a folder\n"
                 "                       (default: out); several windows add -WINDOW to the file name\n"
                 "  --sequence           write every frame into the output folder, numbered\n"
                 "  --size WxH           render every window at this size, 1x1 to 8192x8192\n"
                 "  --samples N          samples per pixel of every window, 0 to 64 (0 and 1: one; edges\n"
                 "                       are smoothed from 2; more than the driver draws are capped)\n"
                 "  --time HOURS         time of day of every environment (0 to 24)\n"
                 "  --quality Q          light-map quality: good, better or best\n"
                 "  --lobes on|off       switch every lobe on or off (off: the night stays dark)\n"
                 "  --lightmap on|off    the light map as a whole; off: no lobe light and no night\n"
                 "                       darkening either (the scene as drawn)\n"
                 "  --notify LEVEL       show messages of this level and up, 0 to 7 (2 trace, 3 notice,\n"
                 "                       4 host warning, 5 warning, 6 fatal, 7 none; default 5)\n"
                 "  --module-path DIR    search libtalightlobe.so only in DIR (repeatable; default: the\n"
                 "                       folder of libtahost, then the install folder of libraries)\n"
                 "  --progress MODE      auto (a bar on a terminal, lines otherwise), bar, lines or none\n"
                 "  --threading MODEL    pipelined (default: the application, cull and draw stages of\n"
                 "                       successive frames at once, a cull thread per channel and a draw\n"
                 "                       thread per window) or single (every stage on one thread); both\n"
                 "                       write the same images\n"
                 "  --view VIEW          also show the light map at work (repeatable):\n"
                 "                       lightmap    writes each channel's light-map texture, as the\n"
                 "                                   creation pass left it, beside the image as\n"
                 "                                   IMAGE-lightmap-CHANNEL.png (one PNG per channel)\n"
                 "                       footprints  draws every enabled lobe's 4x4 footprint grid over\n"
                 "                                   the image as lines, each lobe in one of six colours\n"
                 "                                   in turn (where each beam lands on the ground)\n"
                 "  --check              read and build the scene, list every fault with its file and\n"
                 "                       line, and stop: no window opens, nothing is rendered or written\n"
                 "  --list-classes       list every class a configuration may name, with its properties and\n"
                 "                       their arguments (types, ranges, keywords), from the parser's registry;\n"
                 "                       --list-classes=markdown writes the README's tables\n"
                 "  --schema             print an XML Schema of configuration files (for editors and xmllint)\n"
                 "  --version            print the version\n"
                 "  -h, --help           show this text\n"
                 "\n"
                 "Before the frames it counts, lobeview runs 2 warm-up frames that it does not write:\n"
                 "the light map's first frame takes full daylight, and the beams' first ground hits\n"
                 "arrive two frames after they are asked for. So even --frames 1 shows the night\n"
                 "with its beams lit. (The module's statistics count the warm-up frames too.)\n"
                 "\n"
                 "With --check, lobeview lists the faults that would stop the run (what the parser\n"
                 "reports, no window, a window with no channel) and warnings for what would render\n"
                 "blank (a channel with no scene, an observer with no channel), each as FILE:LINE,\n"
                 "then a summary; status 0 when there is no fault, else 1.\n"
                 "\n"
                 "Exit status: 0 done, 1 the scene could not be rendered or written, 2 bad command line.\n");
    printDisUsage(out);
    printLiveUsage(out);
}

// Returns false at the first fault, with error set; options then still holds whatever was read
// before it, so a caller should use it only after true. argv[0] is skipped. Among the options read
// in this function, --module-path and --view collect their values, while another option given
// twice keeps the last one. A second configuration file is an error.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --option=VALUE is --option VALUE.
        std::string attached;
        bool hasAttached = false;
        // Only the first '=' splits, so "--output=a=b" has the value "a=b". Words without a
        // leading "--" stay whole: "a=b.xml" is a file name, and "-o=x" ends as an unknown option.
        const std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            attached = arg.substr(equals + 1);
            arg.resize(equals);
            // Kept apart from the text because "--frames=" does attach a value, an empty one,
            // which must not make the next argument the value.
            hasAttached = true;
        }
        const char* value = nullptr;
        // Sets value from the attached text or from the next argument, which it consumes by moving
        // i. The next argument is taken whatever it looks like, so "--output --sequence" names an
        // output called "--sequence". The attached text lives for one turn of the loop, so value
        // must be copied to be kept.
        auto needValue = [&]() {
            if (hasAttached) {
                value = attached.c_str();
                return true;
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Refuses "--check=1" instead of dropping the "1" unnoticed.
        auto noValue = [&]() {
            if (hasAttached) error = arg + " takes no value";
            return !hasAttached;
        };
        // Asking for help does not end the walk, so a bad argument after it still makes the whole
        // parse fail. The same goes for --version.
        if (arg == "--help" || arg == "-h") {
            if (!noValue()) return false;
            options.help = true;
        } else if (arg == "--version") {
            if (!noValue()) return false;
            options.version = true;
        } else if (arg == "--check") {
            if (!noValue()) return false;
            options.check = true;
        } else if (arg == "--window") {
            if (!noValue()) return false;
            options.window = true;
        } else if (arg == "--list-classes") {
            // The form is only ever attached: a word after it is a file name.
            options.listClasses = hasAttached ? attached : "text";
            // An accepted form is never empty, so a non-empty listClasses later means that the
            // option was given. "--list-classes=" attaches an empty form and is refused here.
            if (options.listClasses != "text" && options.listClasses != "markdown") {
                error = "--list-classes wants text or markdown, not '" + options.listClasses + "'";
                return false;
            }
        } else if (arg == "--schema") {
            if (!noValue()) return false;
            options.schema = true;
        } else if (arg == "--frames") {
            if (!needValue()) return false;
            // The argument is evaluated first, so options.frames is already stored when accept()
            // runs; after a fault it keeps its earlier value.
            if (!accept(parseInt(value, 1, 1000000, &options.frames), arg, value, "a whole number from 1 to 1000000",
                        "1 to 1000000", error))
                return false;
            // Tells --frames 60 from the default of 60, which the check of animated DIS runs at
            // the end depends on.
            options.framesSet = true;
        } else if (isDisOption(arg)) {
            // The order matters: needValue() must have set value before parseDisOption() reads it.
            // Each option that isDisOption() knows therefore takes a value.
            if (!needValue() || !parseDisOption(arg, value, options, error)) return false;
        } else if (arg == "--frame-time") {
            if (!needValue()) return false;
            if (!accept(parseDouble(value, 0.0, 3600.0, true, &options.frameTime), arg, value, "seconds above 0",
                        "above 0, at most 3600", error))
                return false;
        } else if (arg == "--output" || arg == "-o") {
            if (!needValue()) return false;
            // Must come before checkOutputName(), which looks at the last character.
            if (!*value) {
                error = "--output wants a file or folder name";
                return false;
            }
            options.output = value;
            options.outputSet = true;
            if (!checkOutputName(options.output, error)) return false;
        } else if (arg == "--sequence") {
            if (!noValue()) return false;
            options.sequence = true;
        } else if (arg == "--size") {
            if (!needValue()) return false;
            if (!accept(parseSize(value, &options.width, &options.height), arg, value,
                        "WIDTHxHEIGHT from 1x1 to 8192x8192", "1x1 to 8192x8192", error))
                return false;
        } else if (arg == "--samples") {
            if (!needValue()) return false;
            if (!accept(parseInt(value, 0, 64, &options.samples), arg, value, "a whole number from 0 to 64", "0 to 64",
                        error))
                return false;
        } else if (arg == "--time") {
            if (!needValue()) return false;
            // Both ends are allowed here, so 0 and 24 are each accepted, unlike the lower limit of
            // --frame-time.
            if (!accept(parseDouble(value, 0.0, 24.0, false, &options.timeOfDay), arg, value, "hours from 0 to 24",
                        "0 to 24 hours", error))
                return false;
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
            // The words are compared exactly: "ON" or "1" is refused.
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
            if (!accept(parseInt(value, 0, 7, &options.notifyLevel), arg, value, "a level from 0 to 7", "0 to 7",
                        error))
                return false;
        } else if (arg == "--module-path") {
            if (!needValue()) return false;
            // An empty value, as from "--module-path=", is stopped here and never enters the list.
            if (!*value) {
                error = "--module-path wants a folder";
                return false;
            }
            // Folders are kept in the order given, repeats included.
            options.modulePath.push_back(value);
        } else if (arg == "--progress") {
            if (!needValue()) return false;
            options.progress = value;
            if (options.progress != "auto" && options.progress != "bar" && options.progress != "lines" &&
                options.progress != "none") {
                error = "--progress wants auto, bar, lines or none, not '" + options.progress + "'";
                return false;
            }
        } else if (arg == "--threading") {
            if (!needValue()) return false;
            options.threading = value;
            if (options.threading != "single" && options.threading != "pipelined") {
                error = "--threading wants single or pipelined, not '" + options.threading + "'";
                return false;
            }
        } else if (arg == "--view") {
            if (!needValue()) return false;
            const std::string v = value;
            if (v != "lightmap" && v != "footprints") {
                error = "--view wants lightmap or footprints, not '" + v + "'";
                return false;
            }
            // A view asked for twice is listed once; the order of first mention stays.
            bool given = false;
            for (const std::string& view : options.views) given = given || view == v;
            if (!given) options.views.push_back(v);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // An attached value has been cut off by now, so "--foo=3" is reported as '--foo'. A
            // lone "-" is too short for this branch and is taken as a configuration file name.
            error = "unknown option '" + arg + "'";
            return false;
        } else if (arg.empty()) {
            // An empty name is a mistake (an unset variable), not a request
            // for the default scene.
            error = "the configuration file name is empty";
            return false;
        } else if (options.configFile.empty()) {
            // Only the name is stored; whether the file exists is not looked at here.
            options.configFile = arg;
        } else {
            error = "only one configuration file, not '" + options.configFile + "' and '" + arg + "'";
            return false;
        }
    }
    // From here on the rules concern several options at once. They wait for the end of the loop so
    // that "--schema --list-classes" and the reverse order get the same answer.
    if (!options.listClasses.empty() && options.schema) {
        error = "--list-classes and --schema are asked for one at a time";
        return false;
    }
    if ((!options.listClasses.empty() || options.schema) && !options.configFile.empty()) {
        // The check above leaves at most one of the two set, so testing schema alone is enough to
        // name the right option.
        error = std::string(options.schema ? "--schema" : "--list-classes") +
                " describes every configuration and reads none, not '" + options.configFile + "'";
        return false;
    }
    // These two read the finished options and write their own message into error. They run before
    // the output checks, so their complaint is the one shown when several rules are broken.
    if (!checkDisOptions(options, error)) return false;
    if (!checkLiveOptions(options, error)) return false;
    const std::string& out = options.output;
    // checkOutputName() accepts a .png or .webp name on its own; only together with --sequence,
    // which needs a folder, is it a fault.
    if (options.sequence && endsWith(out, ".png")) {
        error = "--sequence writes numbered images into a folder; --output names a .png file";
        return false;
    }
    if (options.sequence && endsWith(out, ".webp")) {
        error =
            "--sequence writes numbered images into a folder; --output names a .webp animation, which holds "
            "every frame already";
        return false;
    }
    int lastMs = 0;
    // The end of the animation must be expressible in whole milliseconds in an int. 2147483647 /
    // 3600000 gives the 596 hours of the message, while 1000000 frames of 3600 seconds would need
    // 1000000 hours. The time itself is not used here, only whether it could be computed.
    if (endsWith(out, ".webp") && !frameTimestamp(options.frames, options.frameTime, &lastMs)) {
        error = "an animated WebP lasts at most " + std::to_string(INT_MAX / 3600000) +
                " hours; --frames x --frame-time is longer";
        return false;
    }
    // A disPort of 0 or more means a DIS run. The frame count tested above is then just the
    // default unless --frames was given, so it says nothing about how long such a run lasts.
    if (endsWith(out, ".webp") && options.disPort >= 0 && !options.framesSet) {
        error = "an animated WebP of a DIS run needs --frames: without it the run lasts until it is stopped";
        return false;
    }
    return true;
}

}  // namespace lobeview
