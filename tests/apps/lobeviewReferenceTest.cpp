// The viewer's reference of what a configuration may name, from the
// configuration parser's registry: --list-classes (and the README's tables
// made from it) and --schema, which every example validates against and
// which refuses what the parser faults.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "apps/lobeviewRun.h"

using namespace lobeviewtest;

namespace {

const char* const kBegin = "<!-- classes: begin";
const char* const kEnd = "<!-- classes: end -->";

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \n");
    const std::size_t last = text.find_last_not_of(" \n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The README's tables are lobeview's, line for line.
TEST(LobeviewReference, ReadmeClassTablesAreWhatListClassesPrints) {
    const Result r = run({"--list-classes=markdown"}, testFolder());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string readme = readText(std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/README.md");
    const std::size_t begin = readme.find(kBegin);
    const std::size_t end = readme.find(kEnd);
    ASSERT_NE(begin, std::string::npos) << "README.md has lost its region's first marker: " << kBegin;
    ASSERT_NE(end, std::string::npos) << "README.md has lost its region's last marker: " << kEnd;
    ASSERT_LT(begin, end);
    const std::size_t body = readme.find('\n', begin);
    const std::vector<std::string> inReadme = linesOf(trimmed(readme.substr(body, end - body)));
    const std::vector<std::string> printed = linesOf(trimmed(r.out));
    const std::string fix = std::string("README.md's class tables differ from `lobeview --list-classes=markdown`: ") +
                            "write them again with scripts/readme-classes.py " + TALIGHTLOBE_TEST_BINARY_DIR;
    for (std::size_t i = 0; i < std::min(inReadme.size(), printed.size()); ++i)
        ASSERT_EQ(inReadme[i], printed[i]) << fix << " (line " << i + 1 << " of the region)";
    ASSERT_EQ(inReadme.size(), printed.size()) << fix;
}

// Every class the host and the module register, each property with what it
// does, and the arguments as the tables say them.
TEST(LobeviewReference, ListClassesNamesEveryClassAndSaysWhatEachPropertyDoes) {
    const Result r = run({"--list-classes"}, testFolder());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> classes;
    const std::vector<std::string> lines = linesOf(r.out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line[0] != ' ' && line.find(" (") != std::string::npos &&
            line.find("class type") != std::string::npos)
            classes.push_back(line.substr(0, line.find(' ')));
        // A property line ("  name..."), then what it does ("      ...").
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ' && classes.size() > 0 &&
            lines[i - 1].compare(0, classes.back().size(), classes.back()) != 0) {
            ASSERT_LT(i + 1, lines.size()) << line;
            EXPECT_EQ(lines[i + 1].compare(0, 6, "      "), 0) << "no description after: " << line;
        }
    }
    const std::vector<std::string> expected = {"LightLobe",
                                               "LightLobeControl",
                                               "Window",
                                               "Channel",
                                               "Scene",
                                               "Transform",
                                               "Terrain",
                                               "Box",
                                               "Observer",
                                               "Environment",
                                               "Sun",
                                               "Moon",
                                               "CloudLayer",
                                               "PathStrategy",
                                               "TetherStrategy",
                                               "DisExercise"};
    EXPECT_EQ(classes, expected) << r.out;
    for (const char* line : {
             "LightLobe (module talightlobe; class type taLightLobe)",
             "Window (host; class type tgWindow)",
             "  setSize x=\"integer, 1 to 8192\" y=\"integer, 1 to 8192\"",
             "  setFalloff: one of FALLOFF_CUBIC, FALLOFF_LINEAR, FALLOFF_SQUARED (any other word: FALLOFF_SQUARED, "
             "with a warning)",
             "  setIsectMask: bit mask, at most 32 bits",
             "  setScene: name of a tgNode",
             "  clearWaypoints (no value)",
             "  addEntityModel kind=\"optional whole number, 0 to 255\"",
             "  setFieldOfView h=\"double, above 0 and below 180\" v=\"double, below 180\"",
         })
        EXPECT_NE(r.out.find(std::string("\n") + line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(LobeviewReference, ListClassesAndSchemaTakeNoConfiguration) {
    const std::string folder = testFolder();
    const Result listed = run({"--list-classes", "scene.xml"}, folder);
    EXPECT_EQ(listed.status, 2);
    EXPECT_NE(listed.err.find("--list-classes describes every configuration and reads none"), std::string::npos)
        << listed.err;
    EXPECT_EQ(run({"--schema", "scene.xml"}, folder).status, 2);
    EXPECT_EQ(run({"--list-classes=html"}, folder).status, 2);
    EXPECT_EQ(run({"--schema", "--list-classes"}, folder).status, 2);
    EXPECT_EQ(run({"--schema=yes"}, folder).status, 2);
}

// --- the schema -------------------------------------------------------------

class LobeviewSchema : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::access(TALIGHTLOBE_TEST_XMLLINT, X_OK), 0)
            << "xmllint (Debian's libxml2-utils, which setup.sh installs) was not found when CMake ran";
        m_folder = testFolder();
        const Result r = run({"--schema"}, m_folder);
        ASSERT_EQ(r.status, 0) << r.err;
        m_schema = m_folder + "/talightlobe.xsd";
        writeText(m_schema, r.out);
    }
    // xmllint's status for a file against the schema; its words in *said.
    int validate(const std::string& file, std::string* said) const {
        const std::string log = m_folder + "/xmllint.txt";
        const std::string command = std::string("'") + TALIGHTLOBE_TEST_XMLLINT + "' --noout --schema '" + m_schema +
                                    "' '" + file + "' >'" + log + "' 2>&1";
        const int status = std::system(command.c_str());
        *said = readText(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_folder;
    std::string m_schema;
};

std::vector<std::string> xmlFilesIn(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) files.push_back(folder + "/" + name);
        }
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(LobeviewSchema, IsAnXmlSchemaThatEveryExampleValidatesAgainst) {
    std::string said;
    ASSERT_EQ(validate(example("night_drive.xml"), &said), 0) << said;
    std::vector<std::string> files = xmlFilesIn(std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/examples");
    const std::vector<std::string> parts = xmlFilesIn(std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/examples/parts");
    files.insert(files.end(), parts.begin(), parts.end());
    EXPECT_GE(files.size(), 6u);
    for (const std::string& file : files) EXPECT_EQ(validate(file, &said), 0) << file << "\n" << said;
}

// A scene the parser reads without a fault, written in every form the format
// allows: the schema takes it too. The bad cases below each change one thing
// in it.
const char* const kCleanScene = R"(<config xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
        xsi:noNamespaceSchemaLocation="talightlobe.xsd">
  <!-- comments are allowed anywhere -->
  <Module name="talightlobe"/>
  <Scene name="world"><addChild>ground</addChild></Scene>
  <Terrain name="ground">
    <setSize x="100" y="1e2"/>
    <setFlat>TRUE</setFlat>
    <setResolution setResolution="8"/>
  </Terrain>
  <Window name="w">
    <setSize x="64" y="48"/>
    <setSamples> 2 </setSamples>
    <addChannel>c</addChannel>
  </Window>
  <Channel name="c">
    <setScene>world</setScene>
    <setCullMask>0xFFFFFFFF</setCullMask>
    <setDrawArea left="0" right="1" bottom="0" top="1"/>
  </Channel>
  <Observer name="eye"><addChannel>c</addChannel><setPosition x="0" y="-10" z="+.5"/></Observer>
  <PathStrategy name="path"><clearWaypoints>  </clearWaypoints><setLoop>on</setLoop></PathStrategy>
  <Box name="car"><setColor r="1" g="1" b="1" a="1"/></Box>
  <DisExercise name="exercise"><addEntityModel kind="1" model="car"/></DisExercise>
  <LightLobe name="beam">
    <setFalloff>FALLOFF_CUBIC</setFalloff>
    <setTextureSize>256</setTextureSize>
    <setIsectMask>4294967291</setIsectMask>
  </LightLobe>
  <LightLobeControl name="lobes"><setRenderQuality>RENDER_QUALITY_BEST</setRenderQuality></LightLobeControl>
</config>
)";

struct SchemaCase {
    const char* name;
    const char* from;        // text of the clean scene ...
    const char* to;          // ... replaced by this
    const char* schemaSays;  // in xmllint's words
    const char* parserSays;  // in lobeview --check's (faults, or the warning of an unknown keyword)
};
void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.name; }

const SchemaCase kBadCases[] = {
    {"UnknownProperty", "<setSamples> 2 </setSamples>", "<setSampels>2</setSampels>", "'setSampels'",
     "unknown property 'setSampels' of class 'Window'"},
    {"UnknownClass", "<LightLobeControl name=\"lobes\">", "<Boxx name=\"b\"/><LightLobeControl name=\"lobes\">",
     "'Boxx'", "unknown class 'Boxx'"},
    {"UnknownArgument", "<setSize x=\"64\" y=\"48\"/>", "<setSize x=\"64\" y=\"48\" z=\"1\"/>", "'z'",
     "unknown argument 'z' of 'setSize'"},
    {"ArgumentLeftOut", "<setSize x=\"64\" y=\"48\"/>", "<setSize x=\"64\"/>", "'y' is required",
     "cannot read the argument 'y'"},
    {"TextForNamedArguments", "<setSize x=\"64\" y=\"48\"/>", "<setSize>64 48</setSize>", "setSize",
     "'setSize' takes named arguments (attributes), not text"},
    {"NotAnInteger", "<setSamples> 2 </setSamples>", "<setSamples>two</setSamples>", "setSamples",
     "'setSamples': 'two' is not a valid integer"},
    {"OutOfRange", "<setSamples> 2 </setSamples>", "<setSamples>65</setSamples>", "setSamples",
     "the argument 'setSamples' is out of range (0 to 64)"},
    {"OutOfAnExclusiveRange", "<setSize x=\"100\"", "<setSize x=\"0\"", "'x'",
     "the argument 'x' is out of range (above 0)"},
    {"NotABoolean", "<setFlat>TRUE</setFlat>", "<setFlat>yes</setFlat>", "setFlat",
     "'setFlat': 'yes' is not a valid boolean"},
    {"NotANumber", "z=\"+.5\"", "z=\"nan\"", "'z'", "'nan' is not a valid double"},
    {"MaskOfMoreThan32Bits", "<setCullMask>0xFFFFFFFF</setCullMask>", "<setCullMask>0x100000000</setCullMask>",
     "setCullMask", "out of range (at most 32 bits)"},
    {"NegativeMask", "<setCullMask>0xFFFFFFFF</setCullMask>", "<setCullMask>-1</setCullMask>", "setCullMask",
     "'-1' is not a valid bit mask"},
    {"UnknownKeyword", "FALLOFF_CUBIC", "FALLOFF_QUARTIC", "setFalloff", "unknown keyword 'FALLOFF_QUARTIC'"},
    {"ValueOfAPropertyWithoutOne", "<clearWaypoints>  </clearWaypoints>", "<clearWaypoints>1</clearWaypoints>",
     "clearWaypoints", "'clearWaypoints' takes no value"},
    {"OptionalFieldOutOfRange", "kind=\"1\"", "kind=\"256\"", "'kind'", "'kind' is out of range (0 to 255)"},
    {"NoName", "<Scene name=\"world\">", "<Scene>", "'name' is required", "<Scene> has no name"},
    {"NameTakenTwice", "<Box name=\"car\">", "<Box name=\"eye\">", "Duplicate key-sequence",
     "the name 'eye' is already used"},
    {"TextInConfig", "<!-- comments", "stray text <!-- comments", "config", "unexpected text in <config>"},
    {"ElementInAProperty", "<setLoop>on</setLoop>", "<setLoop><on/></setLoop>", "setLoop",
     "unexpected element <on> inside 'setLoop'"},
    {"ModuleNameThatIsAPath", "<Module name=\"talightlobe\"/>", "<Module name=\"talightlobe\"/><Module name=\"../x\"/>",
     "Module", "'../x' is not a module name"},
    {"IncludeWithoutAFile", "<Module name=\"talightlobe\"/>", "<Module name=\"talightlobe\"/><Include/>",
     "'file' is required", "<Include> has no file"},
};

class LobeviewSchemaBad : public LobeviewSchema, public ::testing::WithParamInterface<SchemaCase> {};

TEST_F(LobeviewSchema, TakesASceneThatTheParserReadsWithoutAFault) {
    writeText(m_folder + "/scene.xml", kCleanScene);
    std::string said;
    EXPECT_EQ(validate(m_folder + "/scene.xml", &said), 0) << said;
    const Result checked = run({"--check", "--notify", "4", "scene.xml"}, m_folder);
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.err.find("0 faults, 0 warnings"), std::string::npos) << checked.err;
}

TEST_P(LobeviewSchemaBad, RefusesWhatTheParserReports) {
    const SchemaCase& c = GetParam();
    std::string scene = kCleanScene;
    const std::size_t at = scene.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    scene.replace(at, std::string(c.from).size(), c.to);
    writeText(m_folder + "/scene.xml", scene);
    std::string said;
    EXPECT_NE(validate(m_folder + "/scene.xml", &said), 0) << said;
    EXPECT_NE(said.find(c.schemaSays), std::string::npos) << said;
    const Result checked = run({"--check", "--notify", "4", "scene.xml"}, m_folder);
    EXPECT_NE(checked.err.find(c.parserSays), std::string::npos) << checked.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, LobeviewSchemaBad, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
