// The viewer's two threading models draw the same pictures: every example
// rendered as a short sequence with --threading single and with
// --threading pipelined gives the same PNG for every frame, byte for byte,
// and the table reports the stages and the throughput of the model run.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/lobeviewRun.h"
#include "host/render/tdImage.h"

using namespace lobeviewtest;

namespace {

// Each example scene is one test parameter, and the test runs the viewer on it twice, once per
// threading model, into two folders named after the models. The file lists are compared first,
// then each pair of images by decoded size and pixels. Last, the statistics tables, kept from each
// run's standard output, are searched for their rows.
std::string example(const std::string& name) { return std::string(TALIGHTLOBE_TEST_SOURCE_DIR) + "/examples/" + name; }

// Gives bare names, not paths, so lists from two folders can be compared directly. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> pngFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test keeps size() - 4 from wrapping around on short names.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) files.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order, so without sorting equal folders could compare unequal.
    std::sort(files.begin(), files.end());
    return files;
}

// The samples column of a row of the statistics table, or -1.
long samplesOf(const std::string& table, const std::string& row) {
    // The spaces on both sides keep a label from matching inside a longer word.
    const std::size_t at = table.find("  " + row + " ");
    if (at == std::string::npos) return -1;
    long samples = -1;
    // Skips the two spaces and the label: for "cull stage" reading starts 12 characters after the
    // match, and %ld passes over the padding.
    if (std::sscanf(table.c_str() + at + 2 + row.size(), "%ld", &samples) != 1) return -1;
    return samples;
}

struct ThreadingCase {
    const char* name;
    const char* file;
    int windows;  // images per frame
};

std::ostream& operator<<(std::ostream& out, const ThreadingCase& c) { return out << c.name; }

const ThreadingCase THREADING_CASES[] = {
    {"NightDrive", "night_drive.xml", 1}, {"SearchlightDusk", "searchlight_dusk.xml", 1},
    {"LampStreet", "lamp_street.xml", 1}, {"TwoChannels", "two_channels.xml", 1},
    {"TwoWindows", "two_windows.xml", 2},
};

class LobeviewThreading : public ::testing::TestWithParam<ThreadingCase> {};

TEST_P(LobeviewThreading, PipelinedWritesTheImagesOfSingle) {
    const ThreadingCase& c = GetParam();
    const std::string folder = testFolder();
    constexpr int FRAMES = 5;
    std::string tables[2];
    const char* models[2] = {"single", "pipelined"};
    for (int m = 0; m < 2; ++m) {
        const Result r =
            run({example(c.file), "--threading", models[m], "--sequence", "--frames", std::to_string(FRAMES), "--size",
                 "320x180", "--output", folder + "/" + models[m], "--progress", "none"},
                folder);
        ASSERT_EQ(r.status, 0) << models[m] << ": " << r.err;
        tables[m] = r.out;
    }
    const std::vector<std::string> single = pngFiles(folder + "/single");
    // TwoWindows must give 5 * 2 = 10 images. This also stops two empty folders from passing as
    // equal.
    ASSERT_EQ(single.size(), std::size_t(FRAMES * c.windows));
    EXPECT_EQ(pngFiles(folder + "/pipelined"), single);
    for (const std::string& name : single) {
        tdImage a, b;
        std::string error;
        ASSERT_TRUE(tdu::readPNG((folder + "/single/" + name).c_str(), a, error)) << error;
        ASSERT_TRUE(tdu::readPNG((folder + "/pipelined/" + name).c_str(), b, error)) << error;
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        // Compared inside EXPECT_TRUE so that a mismatch prints the file name, not the pixel data.
        EXPECT_TRUE(a.pixels == b.pixels) << name << " differs between the threading models";
    }
    for (int m = 0; m < 2; ++m) {
        // Samples count frames, not images: TwoWindows also expects 5 here.
        for (const char* row : {"frame time", "application stage", "cull stage", "draw stage", "throughput"})
            EXPECT_EQ(samplesOf(tables[m], row), FRAMES) << row << " in\n" << tables[m];
        EXPECT_NE(tables[m].find(std::string("frames/s (") + models[m] + ")"), std::string::npos) << tables[m];
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, LobeviewThreading, ::testing::ValuesIn(THREADING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
