#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "host/app/taDisExercise.h"

class tgWindow;

namespace lobeview {

struct Options;

// The command-line options of an image generator (--channel, --dis,
// --dis-address, --dis-exercise): true when arg is one of those that take a value.
bool isDisOption(const std::string& arg);
// Reads the value of such an option into options; false with the reason.
bool parseDisOption(const std::string& arg, const char* value, Options& options, std::string& error);
// Checks the options together once all are read; false with the reason.
bool checkDisOptions(const Options& options, std::string& error);
// Writes their part of the --help text.
void printDisUsage(std::FILE* out);

// --channel: keeps only the window that holds the channel (windows loses the
// others, whose channels are skipped) and makes the channel fill that window
// alone, the other channels of the window skipped. Unless sizeGiven, the
// window takes the channel's pixel size, so the channel renders as it did
// beside the others. False with the reason (naming the channels there are).
bool selectChannel(const std::string& name, bool sizeGiven, std::vector<tgWindow*>& windows, std::string& error);

// The DIS side of a run: the configuration's exercise listening on the
// options' address and port, frames paced to real time, and an end asked
// for by SIGINT or SIGTERM. Every entity leaves the scene when it is destroyed.
class DisLink {
public:
    DisLink() = default;
    ~DisLink();
    DisLink(const DisLink&) = delete;
    DisLink& operator=(const DisLink&) = delete;

    // Starts the first DisExercise of the configuration and opens its socket
    // (a line on standard error says where it listens). False with the reason.
    bool open(const Options& options, std::string& error);
    bool isOpen() const { return m_exercise.get() != nullptr; }
    // Before each frame: waits until the frame is due (one frame time after
    // the last one; a late frame starts at once and the pace starts again
    // from it), then reads the network and places the entities.
    void beginFrame();
    // True once SIGINT or SIGTERM asked the run to end.
    static bool stopRequested();

private:
    tbRefPtr<taDisExercise> m_exercise;
    double m_frameTime = 1.0 / 60.0;
    double m_nextFrame = -1.0;
    bool m_handlers = false;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

}  // namespace lobeview
