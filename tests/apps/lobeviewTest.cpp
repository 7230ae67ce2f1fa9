// The viewer's command line and its answers to bad input: one clear message
// naming the fault, a non-zero status and no image. These runs stop before
// any window opens.

#include <gtest/gtest.h>

#include "apps/lobeviewRun.h"

using namespace lobeviewtest;

namespace {

struct BadInputCase {
    const char* name;
    // Arguments; "@" stands for the test's folder, "%" for a file written there from text.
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
    {"FramesZero", {"--frames", "0"}, nullptr, 2, "--frames wants a whole number"},
    {"BadSize", {"--size", "640by480"}, nullptr, 2, "--size wants WIDTHxHEIGHT"},
    {"TimeOutOfRange", {"--time", "25"}, nullptr, 2, "--time wants hours from 0 to 24"},
    {"BadQuality", {"--quality", "ultra"}, nullptr, 2, "--quality wants good, better or best"},
    {"BadLobes", {"--lobes", "maybe"}, nullptr, 2, "--lobes wants on or off"},
    {"TwoConfigurations", {"a.xml", "b.xml"}, nullptr, 2, "only one configuration file"},
    {"SequenceIntoFile", {"--sequence", "--output", "x.png"}, nullptr, 2, "--sequence writes numbered images"},
    {"MissingConfiguration", {"@/nothing.xml"}, nullptr, 1, "nothing.xml' does not exist"},
    {"MalformedConfiguration", {"%"}, "<config><Window name=\"w\">\n</config>", 1, "malformed XML"},
    {"NotAConfiguration", {"%"}, "<scene/>", 1, "cannot read configuration"},
    {"FaultyEntries", {"%"}, "<config>\n<Gadget name=\"g\"/>\n</config>", 1, "has 1 fault(s)"},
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
};

class LobeviewBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(LobeviewBadInput, GivesItsMessageAndStatusAndWritesNoImage) {
    const BadInputCase& c = GetParam();
    const std::string folder = testFolder();
    const std::string file = folder + "/scene.xml";
    if (c.fileText) writeText(file, c.fileText);
    std::vector<std::string> args;
    for (std::string a : c.args) {
        if (a == "%") a = file;
        if (!a.empty() && a[0] == '@') a = folder + a.substr(1);
        args.push_back(a);
    }
    const Result r = run(args, folder);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The message names the program, and nothing else went to standard output.
    EXPECT_NE(r.err.find("lobeview: "), std::string::npos);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(folder + "/out"));
    EXPECT_FALSE(exists(folder + "/x.png"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LobeviewBadInput, ::testing::ValuesIn(BAD_INPUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lobeview, HelpListsTheOptionsAndSucceeds) {
    const Result r = run({"--help"}, testFolder());
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--frames", "--output", "--size", "--time", "--quality", "--lobes", "--notify",
                               "--module-path", "--sequence", "--frame-time"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(Lobeview, FaultsOfTheFileAreReportedWithFileAndLine) {
    const std::string folder = testFolder();
    writeText(folder + "/scene.xml", "<config>\n\n<Gadget name=\"g\"/>\n</config>");
    const Result r = run({folder + "/scene.xml"}, folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("scene.xml:3"), std::string::npos) << r.err;
}

}  // namespace
