// The API reference reads the headers' plain comments through
// docs/doxygen-comments.py: declarations' comments become documentation,
// examples code blocks, and the notes inside bodies stay notes, line for
// line, so that a Doxygen warning names the header's own line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testPaths.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The header as the filter writes it.
std::string filtered(const std::string& header) {
    const std::string folder = std::string(TALIGHTLOBE_TEST_BINARY_DIR) + "/test-output";
    const std::string in = folder + "/doxygenComments-" + std::to_string(::getpid()) + ".h";
    const std::string out = in + ".out";
    std::ofstream(in) << header;
    const std::string command = std::string("'") + TALIGHTLOBE_TEST_PYTHON + "' '" + TALIGHTLOBE_TEST_SOURCE_DIR +
                                "/docs/doxygen-comments.py' '" + in + "' >'" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream result(out);
    std::stringstream text;
    text << result.rdbuf();
    std::remove(in.c_str());
    std::remove(out.c_str());
    return text.str();
}

TEST(DoxygenComments, TurnDeclarationsCommentsIntoDocumentationLineForLine) {
    ASSERT_EQ(::access(TALIGHTLOBE_TEST_PYTHON, X_OK), 0) << "python3 was not found when CMake ran";
    const std::string header =
        "#pragma once\n"
        "\n"
        "// What the file is for.\n"
        "\n"
        "#include <string>\n"
        "\n"
        "// --- a section -------------------------------------------------\n"
        "\n"
        "// A class. It reads a <config> file:\n"
        "//\n"
        "//   <config>\n"
        "//     <Module name=\"m\"/>\n"
        "//   </config>\n"
        "//\n"
        "// and says what it read.\n"
        "class tcExample {\n"
        "public:\n"
        "    enum Mode { MODE_A = 1,  // the first `<mode>`\n"
        "                MODE_B = 2 };\n"
        "    // Reads one; \"http://host\" is no comment.\n"
        "    int read(const char* url = \"http://host\");  // 1 or -32767\n"
        "    int count() const {\n"
        "        // A note inside a body.\n"
        "        return m_count;  // not a member's note\n"
        "    }\n"
        "\n"
        "private:\n"
        "    int m_count = 0;\n"
        "};\n"
        "}  // namespace\n";
    const std::vector<std::string> expected = {
        "#pragma once",
        "",
        "/// What the file is for.",
        "/// \\file",
        "#include <string>",
        "",
        "// --- a section -------------------------------------------------",
        "",
        "/// A class. It reads a \\<config> file:",
        "/// \\code",
        "///   <config>",
        "///     <Module name=\"m\"/>",
        "///   </config>",
        "/// \\endcode",
        "/// and says what it read.",
        "class tcExample {",
        "public:",
        "    enum Mode { MODE_A = 1,  ///< the first `<mode>`",
        "                MODE_B = 2 };",
        "    /// Reads one; \"http://host\" is no comment.",
        "    int read(const char* url = \"http://host\");  ///< 1 or -32767",
        "    int count() const {",
        "        // A note inside a body.",
        "        return m_count;  // not a member's note",
        "    }",
        "",
        "private:",
        "    int m_count = 0;",
        "};",
        "}  // namespace",
    };
    const std::vector<std::string> lines = linesOf(filtered(header));
    ASSERT_EQ(lines.size(), expected.size()) << filtered(header);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

}  // namespace
