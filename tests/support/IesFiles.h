#pragma once

// Photometric (IESNA LM-63) files for tests, written from a formula into the
// test's own folder.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/PNGFiles.h"

namespace iesfiles {

// A distribution to write: candela(horizontal, vertical) at every pair of
// the listed angles.
struct Distribution {
    const char* header = "IESNA:LM-63-2002";
    int type = 1;  // 1 C, 2 B
    std::vector<double> vertical;
    std::vector<double> horizontal;
    std::function<double(double horizontal, double vertical)> candela;
    double multiplier = 1.0;
};

// first, first + step, ... up to last (included).
inline std::vector<double> range(double first, double last, double step) {
    std::vector<double> angles;
    const int count = int((last - first) / step + 0.5);
    for (int i = 0; i <= count; ++i) angles.push_back(first + step * i);
    return angles;
}

inline std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

// The file's text: header, two keyword lines, TILT=NONE, the numbers.
inline std::string text(const Distribution& d) {
    std::string out = std::string(d.header) + "\n[TEST] written by a test\n[MANUFAC] tests\nTILT=NONE\n";
    out += "1 -1 " + numberText(d.multiplier) + " " + std::to_string(d.vertical.size()) + " " +
           std::to_string(d.horizontal.size()) + " " + std::to_string(d.type) + " 2 0 0 0\n1 1 10\n";
    for (double v : d.vertical) out += numberText(v) + " ";
    out += "\n";
    for (double h : d.horizontal) out += numberText(h) + " ";
    out += "\n";
    for (double h : d.horizontal) {
        for (double v : d.vertical) out += numberText(d.candela(h, v)) + " ";
        out += "\n";
    }
    return out;
}

// Writes text as name in the test's folder and returns the path.
inline std::string writeText(const std::string& name, const std::string& text) {
    const std::string path = pngfiles::testFolder() + "/" + name;
    pngfiles::writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
    return path;
}

inline std::string write(const std::string& name, const Distribution& d) { return writeText(name, text(d)); }

}  // namespace iesfiles
