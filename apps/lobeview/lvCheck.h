#pragma once

#include <cstdio>
#include <string>

namespace lobeview {

// --check: judges what the parser built from a configuration, as the viewer
// would before it renders, without opening a window. Run after the read;
// the parser has printed its own faults (file:line) by then. Prints one line
// per fault and warning of the scene itself (file:line of the element), in
// file order, then a summary line, all to out. Faults are what the viewer
// refuses (a file it could not read, a parser fault, no window, a window with
// no channel); warnings what it renders but shows nothing for (a channel with
// no scene, an observer with no channel). Returns the exit status: 0 when
// there is no fault, else 1.
int checkScene(const std::string& configFile, bool fileRead, int parserFaults, std::FILE* out);

}  // namespace lobeview
