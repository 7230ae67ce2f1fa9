#include "apps/lobeview/lvCheck.h"

#include "host/app/taObserver.h"
#include "host/config/tcConfigParser.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgWindow.h"

namespace lobeview {
namespace {

std::string plural(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

int checkScene(const std::string& configFile, bool fileRead, int parserFaults, std::FILE* out) {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    int faults = parserFaults, warnings = 0, windows = 0;
    auto say = [&](std::size_t index, bool fault, const std::string& what) {
        const char* file = parser->getInstanceFileName(index);
        std::fprintf(out, "lobeview: %s:%d: %s%s\n", file ? file : "", parser->getInstanceLine(index),
                     fault ? "" : "warning: ", what.c_str());
        ++(fault ? faults : warnings);
    };
    // A file that could not be read built nothing worth judging; the parser
    // has said why, counted or not.
    if (!fileRead && faults == 0) faults = 1;
    for (std::size_t i = 0; fileRead && i < parser->getNumInstances(); ++i) {
        const tbBase* object = parser->getInstance(i);
        const std::string name = std::string("'") + object->getNameOrEmpty() + "'";
        if (object->isOfClassType(tgWindow::getStaticClassType())) {
            ++windows;
            if (static_cast<const tgWindow*>(object)->getNumChannels() == 0)
                say(i, true, "window " + name + " has no channel: nothing would be drawn into it");
        } else if (object->isOfClassType(tgChannel::getStaticClassType())) {
            if (!static_cast<const tgChannel*>(object)->getScene())
                say(i, false, "channel " + name + " has no scene: it would show only its clear colour");
        } else if (object->isOfClassType(taObserver::getStaticClassType())) {
            if (static_cast<const taObserver*>(object)->size_channel() == 0)
                say(i, false, "observer " + name + " has no channel: it would move no view");
        }
    }
    if (fileRead && windows == 0) {
        std::fprintf(out, "lobeview: %s: declares no Window: there would be nothing to render\n", configFile.c_str());
        ++faults;
    }
    std::fprintf(out, "lobeview: check of '%s': %s, %s; %s\n", configFile.c_str(), plural(faults, "fault").c_str(),
                 plural(warnings, "warning").c_str(), faults ? "it would not be rendered" : "it can be rendered");
    return faults ? 1 : 0;
}

}  // namespace lobeview
