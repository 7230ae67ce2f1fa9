#pragma once

#include <cstdio>
#include <string>
#include <vector>

class tgWindow;

namespace lobeview {

struct Options;
class DisLink;

// lobeview --window: every configured window is an X11 window on the
// display DISPLAY names, the frames run in real time (one every
// --frame-time) until a window is closed or Escape is pressed (--frames
// still bounds the run), and keys play with the light:
//   L            every lobe on / off            M        the light map on / off
//   T, Shift-T   time of day +/- half an hour    Q        next render quality
//   V            next view (the light map, the footprints, both, none)
//   P            pause / go on                  Escape   end the run
//   arrow keys   a free observer forward, back, turn left, turn right
//   Page Up/Down the free observer up / down     (Shift: ten times the step)
// Each window's title shows frames per second, the time a frame takes and
// the lobes drawn. Lines on standard output say what happened: a window
// shown (with its X window id), each key's effect, the end.

// Checks --window against the other options once all are read; false with
// the reason (a live run writes no image).
bool checkLiveOptions(const Options& options, std::string& error);
// Writes the live part of the --help text, the keys among it.
void printLiveUsage(std::FILE* out);

// Before any window opens: makes ready the X display every window will open
// on. False with a message that names --window and DISPLAY.
bool prepareLiveDisplay(std::string& error);

// Runs the live frames on the open windows of a configured scene and
// returns the exit status: 0 when a window was closed, Escape was pressed,
// the frames asked for ran or the run was stopped (SIGINT, SIGTERM); 1 when
// a frame could not be rendered. Prints the statistics table at the end.
int runLive(const Options& options, const std::vector<tgWindow*>& windows, DisLink& dis);

}  // namespace lobeview
