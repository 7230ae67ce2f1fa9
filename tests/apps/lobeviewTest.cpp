// The viewer's command line and its answers to bad input: one clear message
// naming the fault, a non-zero status and no image. These runs stop before
// any window opens.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "apps/lobeviewRun.h"
#include "host/base/tguVersion.h"

using namespace lobeviewtest;

namespace {

struct BadInputCase {
    const char* name;
    // Arguments; "@" stands for the test's folder (also after "="), "%" for a
    // file written there from text.
    std::vector<std::string> args;
    const char* fileText;  // contents of "%" (null: no file)
    int status;
    const char* message;  // must appear on standard error
};

std::ostream& operator<<(std::ostream& out, const BadInputCase& c) { return out << c.name; }

const char* const WINDOWLESS = "<config><Module name=\"talightlobe\"/></config>";

const BadInputCase BAD_INPUT_CASES[] = {
    {"UnknownOption", {"--bogus"}, nullptr, 2, "unknown option '--bogus'"},
    {"OptionWithoutValue", {"--frames"}, nullptr, 2, "--frames needs a value"},
    {"FramesNotANumber", {"--frames", "ten"}, nullptr, 2, "--frames wants a whole number"},
    {"FramesZero", {"--frames", "0"}, nullptr, 2, "--frames 0 is out of range (1 to 1000000)"},
    {"FramesBeyondLong", {"--frames", "99999999999999999999"}, nullptr, 2, "is out of range (1 to 1000000)"},
    {"FrameTimeZero", {"--frame-time", "0"}, nullptr, 2, "--frame-time 0 is out of range (above 0, at most 3600)"},
    {"FrameTimeNotANumber", {"--frame-time", "fast"}, nullptr, 2, "--frame-time wants seconds above 0, not 'fast'"},
    {"BadSize", {"--size", "640by480"}, nullptr, 2, "--size wants WIDTHxHEIGHT"},
    {"SizeOutOfRange", {"--size", "9000x100"}, nullptr, 2, "--size 9000x100 is out of range (1x1 to 8192x8192)"},
    {"TimeOutOfRange", {"--time", "25"}, nullptr, 2, "--time 25 is out of range (0 to 24 hours)"},
    {"TimeNotANumber", {"--time", "noon"}, nullptr, 2, "--time wants hours from 0 to 24, not 'noon'"},
    // --help and the messages give the levels that are taken: 0 to 7.
    {"NotifyOutOfRange", {"--notify", "8"}, nullptr, 2, "--notify 8 is out of range (0 to 7)"},
    {"NotifyNotANumber", {"--notify", "loud"}, nullptr, 2, "--notify wants a level from 0 to 7, not 'loud'"},
    {"NotifyLowestIsTaken", {"--notify", "0", "--output", "@/none/x.png"}, nullptr, 1, "does not exist"},
    {"NotifyHighestIsTaken", {"--notify", "7", "--output", "@/none/x.png"}, nullptr, 1, "does not exist"},
    // An empty name is no request for the default scene.
    {"EmptyConfigurationName", {""}, nullptr, 2, "the configuration file name is empty"},
    {"EmptyConfigurationNameAfterAFile", {"a.xml", ""}, nullptr, 2, "the configuration file name is empty"},
    // Images are PNG: another extension is refused, not made into a folder.
    {"OutputFileNotPng", {"--output", "x.jpg"}, nullptr, 2, "--output 'x.jpg' is not a .png or .webp file name"},
    {"OutputFileNotPngInAFolder", {"-o", "@/shots/x.jpeg"}, nullptr, 2, "x.jpeg' is not a .png or .webp file name"},
    // A name with a dot is a folder when it says so.
    {"OutputFolderWithADotAndSlash", {"%", "--output", "@/scene.xml/v1.2/"}, WINDOWLESS, 1, "is not a folder"},
    // --option=VALUE for every option that takes a value; -o for --output.
    {"AttachedValueIsRead", {"--frames=0"}, nullptr, 2, "--frames 0 is out of range (1 to 1000000)"},
    {"AttachedOutput", {"--output=@/none/x.png"}, nullptr, 1, "output folder '"},
    {"ShortOutput", {"-o", "@/none/x.png"}, nullptr, 1, "output folder '"},
    {"AttachedEmptyOutput", {"--output="}, nullptr, 2, "--output wants a file or folder name"},
    {"AttachedOutputNotPng", {"--output=x.gif"}, nullptr, 2, "--output 'x.gif' is not a .png or .webp file name"},
    {"AttachedEmptyModulePath", {"--module-path="}, nullptr, 2, "--module-path wants a folder"},
    {"AttachedValuesEverywhere",
     {"--frame-time=0.5", "--size=64x48", "--time=23", "--quality=best", "--lobes=off", "--notify=6", "--progress=none",
      "--module-path=@", "--output=@/none/x.png"},
     nullptr,
     1,
     "does not exist"},
    {"AttachedBadQuality", {"--quality=ultra"}, nullptr, 2, "--quality wants good, better or best, not 'ultra'"},
    {"FlagWithAValue", {"--sequence=yes"}, nullptr, 2, "--sequence takes no value"},
    {"UnknownOptionWithAValue", {"--bogus=1"}, nullptr, 2, "unknown option '--bogus'"},
    {"BadQuality", {"--quality", "ultra"}, nullptr, 2, "--quality wants good, better or best"},
    {"BadLobes", {"--lobes", "maybe"}, nullptr, 2, "--lobes wants on or off"},
    {"BadLightmap", {"--lightmap", "dim"}, nullptr, 2, "--lightmap wants on or off"},
    {"UnknownView", {"--view", "bloom"}, nullptr, 2, "--view wants lightmap or footprints, not 'bloom'"},
    {"AttachedUnknownView", {"--view=lightmaps"}, nullptr, 2, "--view wants lightmap or footprints, not 'lightmaps'"},
    {"ViewWithoutValue", {"--view"}, nullptr, 2, "--view needs a value"},
    {"UnknownThreading",
     {"--threading", "parallel"},
     nullptr,
     2,
     "--threading wants single or pipelined, not 'parallel'"},
    {"ThreadingWithoutValue", {"--threading"}, nullptr, 2, "--threading needs a value"},
    {"TwoConfigurations", {"a.xml", "b.xml"}, nullptr, 2, "only one configuration file"},
    {"SequenceIntoFile", {"--sequence", "--output", "x.png"}, nullptr, 2, "--sequence writes numbered images"},
    {"SequenceIntoAnimation", {"--sequence", "-o", "x.webp"}, nullptr, 2, "names a .webp animation, which holds"},
    {"AnimationLongerThanWebPTimestamps",
     {"--frames", "1000000", "--frame-time", "3600", "-o", "drive.webp"},
     nullptr,
     2,
     "an animated WebP lasts at most 596 hours"},
    {"AnimationInMissingFolder", {"%", "--output", "@/none/drive.webp"}, WINDOWLESS, 1, "does not exist"},
    {"SamplesOutOfRange", {"--samples", "65"}, nullptr, 2, "--samples 65 is out of range (0 to 64)"},
    {"SamplesNotANumber", {"--samples", "many"}, nullptr, 2, "--samples wants a whole number from 0 to 64"},
    {"MissingConfiguration", {"@/nothing.xml"}, nullptr, 1, "nothing.xml' does not exist"},
    {"MalformedConfiguration", {"%"}, "<config><Window name=\"w\">\n</config>", 1, "malformed XML"},
    {"NotAConfiguration", {"%"}, "<scene/>", 1, "cannot read configuration"},
    {"FaultyEntries", {"%"}, "<config>\n<Gadget name=\"g\"/>\n</config>", 1, "has 1 fault(s)"},
    // A value out of its range in the file names the range, not "cannot read".
    {"ValueOutOfRangeInTheFile",
     {"%"},
     "<config>\n<Window name=\"w\">\n<setSize x=\"0\" y=\"100\"/>\n</Window>\n</config>",
     1,
     "scene.xml:3: tgWindow: the argument 'x' is out of range (1 to 8192)"},
    {"NoWindow", {"%"}, WINDOWLESS, 1, "declares no Window"},
    // The lobe binding's own faults count like the parser's: the file is refused.
    {"LobeTextureThatCannotBeRead",
     {"%"},
     "<config>\n<Module name=\"talightlobe\"/>\n<LightLobe name=\"beam\">\n"
     "<setTextureFile>missing.png</setTextureFile>\n</LightLobe>\n</config>",
     1,
     "has 1 fault(s)"},
    {"LobeChildAddedTwice",
     {"%"},
     "<config>\n<Module name=\"talightlobe\"/>\n<Transform name=\"lamp\"/>\n<LightLobe name=\"beam\">\n"
     "<addChild>lamp</addChild>\n<addChild>lamp</addChild>\n</LightLobe>\n</config>",
     1,
     "scene.xml:6: 'addChild' of 'beam' failed"},
    {"OutputUnderAFile", {"%", "--output", "@/scene.xml/images"}, WINDOWLESS, 1, "is not a folder"},
    {"OutputFileInMissingFolder", {"%", "--output", "@/none/x.png"}, WINDOWLESS, 1, "does not exist"},
    {"ModuleNotFound", {"%", "--module-path", "@"}, WINDOWLESS, 1, "cannot load the module libtalightlobe.so"},
    // --check judges the file and stops; what it cannot read is a fault too.
    {"CheckNoWindow", {"--check", "%"}, WINDOWLESS, 1, "scene.xml: declares no Window"},
    {"CheckMalformed", {"--check", "%"}, "<config>\n<Window name=\"w\">\n</config>", 1, "1 fault, 0 warnings"},
    {"CheckMissingFile", {"--check", "@/nothing.xml"}, nullptr, 1, "nothing.xml' does not exist"},
    {"CheckTakesNoValue", {"--check=scene.xml"}, nullptr, 2, "--check takes no value"},
    {"CheckModuleNotFound", {"--check", "%", "--module-path", "@"}, WINDOWLESS, 1, "cannot load the module"},
    // A live run shows its frames and writes none.
    {"WindowWithOutput",
     {"--window", "-o", "x.png"},
     nullptr,
     2,
     "--window shows the frames in windows and writes no image; leave out --output"},
    {"WindowWithSequence", {"--sequence", "--window"}, nullptr, 2, "writes no image; leave out --sequence"},
    {"WindowTakesNoValue", {"--window=yes"}, nullptr, 2, "--window takes no value"},
};

// What a run left in its folder besides its captured output and its input.
std::vector<std::string> madeFiles(const std::string& folder) {
    std::vector<std::string> made;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "stdout.txt" && name != "stderr.txt" && name != "scene.xml")
                made.push_back(name);
        }
        ::closedir(dir);
    }
    return made;
}

class LobeviewBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(LobeviewBadInput, GivesItsMessageAndStatusAndWritesNoImage) {
    const BadInputCase& c = GetParam();
    const std::string folder = testFolder();
    const std::string file = folder + "/scene.xml";
    if (c.fileText) writeText(file, c.fileText);
    std::vector<std::string> args;
    for (std::string a : c.args) {
        if (a == "%") a = file;
        // At the start of an argument or of an attached value (--output=@/x.png).
        const std::size_t at = a.find('@');
        if (at != std::string::npos && (at == 0 || a[at - 1] == '=')) a.replace(at, 1, folder);
        args.push_back(a);
    }
    const Result r = run(args, folder);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The message names the program, and nothing else went to standard output.
    EXPECT_NE(r.err.find("lobeview: "), std::string::npos);
    EXPECT_EQ(r.out, "");
    // Nothing was made: no image, no folder.
    EXPECT_EQ(madeFiles(folder), std::vector<std::string>()) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, LobeviewBadInput, ::testing::ValuesIn(BAD_INPUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lobeview, HelpListsTheOptionsWithTheirShortFormsAndSucceeds) {
    const Result r = run({"--help"}, testFolder());
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--frames", "-o, --output", "--size", "--time", "--quality", "--lobes", "--lightmap",
                               "--notify", "--module-path", "--sequence", "--frame-time", "--progress", "--view",
                               "--threading", "--check", "--version", "--samples", ".webp", "-h, --help"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    // It says what --frames 1 shows, and why.
    EXPECT_NE(r.out.find("2 warm-up frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("darkening either"), std::string::npos) << r.out;
    // Both views, and where the light map's images go.
    for (const char* view : {"lightmap ", "footprints ", "IMAGE-lightmap-CHANNEL.png"})
        EXPECT_NE(r.out.find(view), std::string::npos) << view;
    // The levels --notify takes, as its message gives them.
    EXPECT_NE(r.out.find("0 to 7"), std::string::npos) << r.out;
    // The live run and every key it takes.
    for (const char* key : {"--window", "DISPLAY", "    L ", "    M ", "T, Shift-T", "    Q ", "    V ", "    P ",
                            "Up, Down", "Left, Right", "Page Up, Page Down", "Escape"})
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    EXPECT_EQ(run({"-h"}, testFolder()).out, r.out);
}

// The parallelism of setup.sh's builds comes from JOBS when it is set; a
// value that is no count is refused before anything is installed or built.
TEST(SetupScript, RefusesAJobsValueThatIsNoCount) {
    const std::string folder = testFolder();
    for (const char* jobs : {"0", "many", "-4", "2x"}) {
        const std::string command = "JOBS='" + std::string(jobs) + "' bash '" + TALIGHTLOBE_TEST_SOURCE_DIR +
                                    "/setup.sh' --build >'" + folder + "/out.txt' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << jobs;
        EXPECT_EQ(WEXITSTATUS(status), 2) << jobs;
        EXPECT_NE(readText(folder + "/out.txt").find("setup.sh: JOBS must be a whole number"), std::string::npos)
            << jobs << ": " << readText(folder + "/out.txt");
    }
    const std::string help =
        "bash '" + std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/setup.sh' --help >'" + folder + "/help.txt' 2>&1";
    ASSERT_EQ(std::system(help.c_str()), 0);
    EXPECT_NE(readText(folder + "/help.txt").find("JOBS=N"), std::string::npos);
}

TEST(Lobeview, FaultsOfTheFileAreReportedWithFileAndLine) {
    const std::string folder = testFolder();
    writeText(folder + "/scene.xml", "<config>\n\n<Gadget name=\"g\"/>\n</config>");
    const Result r = run({folder + "/scene.xml"}, folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("scene.xml:3"), std::string::npos) << r.err;
}

TEST(Lobeview, VersionIsTheProjectsAndTheLibrarys) {
    const Result r = run({"--version"}, testFolder());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("lobeview (talightlobe) ") + TALIGHTLOBE_TEST_VERSION + "\n");
    EXPECT_STREQ(tgu::getVersionString(), TALIGHTLOBE_TEST_VERSION);
    EXPECT_EQ(run({"--version=1"}, testFolder()).status, 2);
}

// A file with faults of every kind, one of them in an included file: --check
// lists them all with their file and line, in one run, and writes nothing.
TEST(LobeviewCheck, ListsEveryFaultAndWarningWithFileAndLineAndMakesNothing) {
    const std::string folder = testFolder();
    writeText(folder + "/parts.xml",
              "<config>\n"
              "  <Transform name=\"post\">\n"
              "    <setTranslate x=\"1\" y=\"north\" z=\"0\"/>\n"  // 3: not a double
              "  </Transform>\n"
              "</config>\n");
    writeText(folder + "/scene.xml",
              "<config>\n"
              "  <Module name=\"talightlobe\"/>\n"
              "  <Include file=\"parts.xml\"/>\n"
              "  <Window name=\"empty\"/>\n"  // 4: no channel
              "  <Window name=\"main\">\n"
              "    <addChannel>view</addChannel>\n"
              "  </Window>\n"
              "  <Channel name=\"view\"/>\n"  // 8: no scene
              "  <Observer name=\"eye\"/>\n"  // 9: no channel
              "  <LightLobe name=\"beam\">\n"
              "    <setBrightnes>0.3</setBrightnes>\n"  // 11: unknown property
              "    <addChild>nothing</addChild>\n"      // 12: names nothing
              "  </LightLobe>\n"
              "  <Gadget name=\"g\"/>\n"  // 14: unknown class
              "</config>\n");
    const Result r = run({"--check", "scene.xml"}, folder);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* line : {
             "parts.xml:3: 'y' of 'setTranslate': 'north' is not a valid double",
             "lobeview: scene.xml:4: window 'empty' has no channel",
             "lobeview: scene.xml:8: warning: channel 'view' has no scene",
             "lobeview: scene.xml:9: warning: observer 'eye' has no channel",
             "scene.xml:11: unknown property 'setBrightnes' of class 'LightLobe'",
             "scene.xml:12: 'addChild' refers to 'nothing', which does not exist",
             "scene.xml:14: unknown class 'Gadget'",
             "lobeview: check of 'scene.xml': ",
             " faults, 2 warnings; it would not be rendered",
         })
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    // Nothing rendered, nothing written: not even the default output folder.
    std::vector<std::string> made = madeFiles(folder);
    EXPECT_EQ(made, std::vector<std::string>{"parts.xml"}) << r.err;
    EXPECT_EQ(r.out, "");
}

// Every shipped scene is clean; the check opens no window, so it is quick.
TEST(LobeviewCheck, EveryExampleSceneChecksClean) {
    const std::string folder = testFolder();
    for (const char* scene : {"night_drive.xml", "searchlight_dusk.xml", "lamp_street.xml", "two_channels.xml"}) {
        const Result r = run({"--check", example(scene)}, folder);
        EXPECT_EQ(r.status, 0) << scene << "\n" << r.err;
        EXPECT_NE(r.err.find("0 faults, 0 warnings; it can be rendered"), std::string::npos) << scene << r.err;
    }
    // Without a file it checks the default scene.
    const Result r = run({"--check"}, folder);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("night_drive.xml': 0 faults"), std::string::npos) << r.err;
    EXPECT_EQ(madeFiles(folder), std::vector<std::string>()) << r.err;
}

}  // namespace
