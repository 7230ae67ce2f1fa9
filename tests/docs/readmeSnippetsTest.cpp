// The README's code blocks that show the API are taken from compiled files:
// a line "<!-- snippet: FILE NAME -->" before a fenced block says that the
// block is FILE's text between its "// [NAME]" marker lines (each pair of
// markers in turn, without their common indentation, joined by an empty
// line). A block that has drifted from its file fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testPaths.h"

namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The marked pieces of a source file, each without its common indentation.
// Empty when the markers are missing or unpaired.
std::string markedText(const std::vector<std::string>& source, const std::string& name, std::string& error) {
    const std::string marker = "// [" + name + "]";
    std::vector<std::vector<std::string>> pieces;
    bool inside = false;
    for (const std::string& line : source) {
        if (trim(line) == marker) {
            if (!inside) pieces.emplace_back();
            inside = !inside;
            continue;
        }
        if (inside) pieces.back().push_back(line);
    }
    if (inside) error = "an unpaired marker " + marker;
    if (pieces.empty()) error = "no marker " + marker;
    std::string text;
    for (const std::vector<std::string>& piece : pieces) {
        std::size_t indent = std::string::npos;
        for (const std::string& line : piece)
            if (!trim(line).empty()) indent = std::min(indent, line.find_first_not_of(' '));
        if (!text.empty()) text += "\n";
        for (const std::string& line : piece) text += (trim(line).empty() ? std::string() : line.substr(indent)) + "\n";
    }
    return text;
}

struct Snippet {
    std::size_t line;  // of the snippet comment, from 1
    std::string file, name, block;
};

// Every "<!-- snippet: FILE NAME -->" of the README with the fenced block after it.
std::vector<Snippet> readmeSnippets(const std::vector<std::string>& readme) {
    const std::string open = "<!-- snippet:", close = "-->";
    std::vector<Snippet> snippets;
    for (std::size_t i = 0; i < readme.size(); ++i) {
        const std::string line = trim(readme[i]);
        if (line.compare(0, open.size(), open) != 0) continue;
        std::istringstream words(line.substr(open.size(), line.size() - open.size() - close.size()));
        Snippet snippet;
        snippet.line = i + 1;
        words >> snippet.file >> snippet.name;
        std::size_t j = i + 1;
        if (j < readme.size() && readme[j].compare(0, 3, "```") == 0)
            for (++j; j < readme.size() && readme[j].compare(0, 3, "```") != 0; ++j) snippet.block += readme[j] + "\n";
        snippets.push_back(snippet);
    }
    return snippets;
}

TEST(ReadmeSnippets, EveryMarkedBlockIsItsFilesText) {
    const std::string root = TALIGHTLOBE_TEST_SOURCE_DIR;
    const std::vector<Snippet> snippets = readmeSnippets(readLines(root + "/README.md"));
    // The README shows the application's life from a compiled file; a
    // rewrite that drops the marker would leave its code unchecked.
    ASSERT_FALSE(snippets.empty()) << "README.md has no snippet comment";
    for (const Snippet& snippet : snippets) {
        SCOPED_TRACE("README.md:" + std::to_string(snippet.line) + ": " + snippet.file + " " + snippet.name);
        const std::vector<std::string> source = readLines(root + "/" + snippet.file);
        ASSERT_FALSE(source.empty()) << "cannot read " << snippet.file;
        std::string error;
        const std::string expected = markedText(source, snippet.name, error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_EQ(snippet.block, expected) << "the README's block differs from the file";
    }
}

}  // namespace
