// lobeview as an image generator: one channel of the configuration per
// process (--channel), entities from a DIS exercise (--dis), frames in real
// time.

#include "apps/lobeview/lvDis.h"

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "apps/lobeview/lvOptions.h"
#include "host/app/taDisExercise.h"
#include "host/base/tbStatus.h"
#include "host/base/tbTime.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgWindow.h"

namespace lobeview {
namespace {

volatile std::sig_atomic_t s_stop = 0;

void requestStop(int) { s_stop = 1; }

// A whole number within [minimum, maximum]; false when the text is none.
bool readInt(const char* text, long minimum, long maximum, long* value, bool* inRange) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end) return false;
    *inRange = errno != ERANGE && v >= minimum && v <= maximum;
    *value = v;
    return true;
}

}  // namespace

bool isDisOption(const std::string& arg) {
    return arg == "--channel" || arg == "--dis" || arg == "--dis-address" || arg == "--dis-exercise";
}

bool parseDisOption(const std::string& arg, const char* value, Options& options, std::string& error) {
    const std::string text = value ? value : "";
    if (arg == "--channel") {
        if (text.empty()) {
            error = "--channel wants the name of a channel";
            return false;
        }
        options.channel = text;
        return true;
    }
    if (arg == "--dis-address") {
        in_addr address;
        if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
            error = "--dis-address wants an IPv4 address such as 127.0.0.1 or 0.0.0.0, not '" + text + "'";
            return false;
        }
        options.disAddress = text;
        return true;
    }
    const bool port = arg == "--dis";
    const long minimum = port ? 0 : 1, maximum = port ? 65535 : 255;
    long number = 0;
    bool inRange = false;
    if (!readInt(value, minimum, maximum, &number, &inRange)) {
        error = arg + (port ? " wants a UDP port from 0 to 65535, not '" : " wants an exercise from 1 to 255, not '") +
                text + "'";
        return false;
    }
    if (!inRange) {
        error = arg + " " + text + " is out of range (" + (port ? "0 to 65535" : "1 to 255") + ")";
        return false;
    }
    (port ? options.disPort : options.disExercise) = int(number);
    return true;
}

bool checkDisOptions(const Options& options, std::string& error) {
    if (options.disPort < 0 && (!options.disAddress.empty() || options.disExercise > 0)) {
        error = std::string(options.disAddress.empty() ? "--dis-exercise" : "--dis-address") + " needs --dis PORT";
        return false;
    }
    return true;
}

void printDisUsage(std::FILE* out) {
    std::fprintf(out,
                 "\n"
                 "As an image generator (one process per channel, entities from a DIS exercise):\n"
                 "  --channel NAME       render only this channel of the configuration; it fills its\n"
                 "                       window alone, at the size it has there (--size: its size)\n"
                 "  --dis PORT           place the entities of a DIS exercise (Entity State PDUs of\n"
                 "                       versions 6 and 7, Remove Entity) heard on this UDP port, 0 to\n"
                 "                       65535 (0: a free port, which lobeview names); the configuration\n"
                 "                       needs a DisExercise. Frames run in real time, one every\n"
                 "                       --frame-time; without --frames the run lasts until Ctrl-C or\n"
                 "                       SIGTERM, then writes its images\n"
                 "  --dis-address ADDR   the IPv4 address to listen on (default 127.0.0.1; 0.0.0.0:\n"
                 "                       every interface, for broadcasts of a simulation network). DIS\n"
                 "                       has no authentication: anyone who reaches the port places\n"
                 "                       entities\n"
                 "  --dis-exercise N     only PDUs of exercise N, 1 to 255 (default: every exercise)\n"
                 "Bad datagrams are dropped and counted in the statistics table.\n");
}

bool selectChannel(const std::string& name, bool sizeGiven, std::vector<tgWindow*>& windows, std::string& error) {
    tgWindow* holder = nullptr;
    tgChannel* chosen = nullptr;
    std::string names;
    for (tgWindow* window : windows)
        for (auto c = window->begin_channel(); c != window->end_channel(); ++c) {
            const std::string channelName = (*c)->getNameOrEmpty();
            names += (names.empty() ? "" : ", ") + channelName;
            if (!chosen && channelName == name) {
                chosen = *c;
                holder = window;
            }
        }
    if (!chosen) {
        error = "--channel '" + name + "' is not a channel of the configuration" +
                (names.empty() ? std::string(" (it has none)") : "; its channels: " + names);
        return false;
    }
    for (tgWindow* window : windows)
        for (auto c = window->begin_channel(); c != window->end_channel(); ++c) (*c)->setSkip(*c != chosen);
    if (!sizeGiven) {
        double left = 0.0, right = 1.0, bottom = 0.0, top = 1.0;
        chosen->getDrawArea(&left, &right, &bottom, &top);
        const int width = int(std::lround((right - left) * holder->getWidth()));
        const int height = int(std::lround((top - bottom) * holder->getHeight()));
        holder->setSize(width > 0 ? width : 1, height > 0 ? height : 1);
    }
    chosen->setDrawArea(0.0, 1.0, 0.0, 1.0);
    windows.assign(1, holder);
    return true;
}

// ---- DisLink ----------------------------------------------------------------

DisLink::~DisLink() {
    if (m_exercise) {
        m_exercise->stop();
        m_exercise->close();
        m_exercise.reset();
    }
    if (m_handlers) {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
}

bool DisLink::open(const Options& options, std::string& error) {
    auto first = taDisExercise::begin();
    if (first == taDisExercise::end()) {
        error = "--dis needs a DisExercise in the configuration (examples/dis_drive.xml has one)";
        return false;
    }
    taDisExercise* exercise = *first;
    const std::string address = options.disAddress.empty() ? "127.0.0.1" : options.disAddress;
    exercise->setExerciseId(options.disExercise > 0 ? options.disExercise : 0);
    errno = 0;
    if (exercise->open(address.c_str(), options.disPort) != TB_SUCCESS) {
        const int reason = errno;
        error = "cannot listen for DIS on " + address + ":" + std::to_string(options.disPort);
        if (!exercise->isStarted())
            error += ": the DisExercise has no scene to place entities in";
        else if (reason == EADDRINUSE)
            error += ": the port is in use by a program that does not share it";
        else if (reason == EADDRNOTAVAIL)
            error += ": the address is not one of this machine's";
        else if (reason == EACCES)
            error += ": ports below 1024 need privileges";
        else if (reason != 0)
            error += std::string(": ") + std::strerror(reason);
        return false;
    }
    m_exercise = exercise;
    m_frameTime = options.frameTime;
    // From here on an interrupt ends the run after the frame it falls in;
    // set before the line below, which tells a caller that it may ask.
    s_stop = 0;
    struct sigaction action {};
    action.sa_handler = &requestStop;
    sigemptyset(&action.sa_mask);
    m_handlers = sigaction(SIGINT, &action, &m_oldInt) == 0 && sigaction(SIGTERM, &action, &m_oldTerm) == 0;
    std::fprintf(
        stderr, "lobeview: listening for DIS on %s:%d, %s\n", address.c_str(), exercise->getPort(),
        options.disExercise > 0 ? ("exercise " + std::to_string(options.disExercise)).c_str() : "every exercise");
    std::fflush(stderr);
    return true;
}

void DisLink::beginFrame() {
    if (!m_exercise) return;
    double now = tbTime::get();
    if (m_nextFrame < 0.0) m_nextFrame = now;
    if (now < m_nextFrame && !s_stop) {
        std::this_thread::sleep_for(std::chrono::duration<double>(m_nextFrame - now));
        now = tbTime::get();
    }
    // A frame later than a whole frame time does not make the next ones hurry.
    m_nextFrame = now > m_nextFrame + m_frameTime ? now + m_frameTime : m_nextFrame + m_frameTime;
    m_exercise->update(now);
}

bool DisLink::stopRequested() { return s_stop != 0; }

}  // namespace lobeview
