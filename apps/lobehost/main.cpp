// lobehost: loads a module through the host's module loader and runs it
// through its whole life, reporting each step.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/app/taModule.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/base/tguVersion.h"

namespace {
// The exit status of a command line that cannot be read; a module that
// cannot be loaded or initialised ends with EXIT_FAILURE.
constexpr int kExitBadArguments = 2;

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: lobehost [options]\n"
                 "Loads a module by name through the host's module loader and calls its hooks\n"
                 "in the host's order, reporting each step.\n\n"
                 "options:\n"
                 "  --module NAME        module to load (default: talightlobe)\n"
                 "  --module-path DIR    folder searched for libNAME.so before the defaults\n"
                 "  --notify LEVEL       show messages of this level and up (2 trace .. 6 fatal; default 5)\n"
                 "  --version            print the version\n"
                 "  --help               show this text\n");
}
}  // namespace

int main(int argc, char** argv) {
    std::string moduleName = "talightlobe";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "lobehost: %s needs a value\n", option);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return EXIT_SUCCESS;
        } else if (arg == "--version") {
            std::printf("lobehost (talightlobe) %s\n", tgu::getVersionString());
            return EXIT_SUCCESS;
        } else if (arg == "--module") {
            moduleName = value("--module");
        } else if (arg == "--module-path") {
            taModule::addModuleSearchPath(value("--module-path"));
        } else if (arg == "--notify") {
            const char* text = value("--notify");
            char* end = nullptr;
            long level = std::strtol(text, &end, 10);
            if (!end || *end || level < 0 || level > 7) {
                std::fprintf(stderr, "lobehost: --notify wants a level from 0 to 7, not '%s'\n", text);
                return kExitBadArguments;
            }
            tbNotify::setThreshold(int(level));
        } else {
            std::fprintf(stderr, "lobehost: unknown option '%s'\n\n", arg.c_str());
            usage(stderr);
            return kExitBadArguments;
        }
    }

    std::printf("lobehost: loading module %s\n", moduleName.c_str());
    if (taModule::initializeModule(moduleName.c_str()) != TB_SUCCESS) {
        std::fprintf(stderr, "lobehost: module %s could not be loaded\n", moduleName.c_str());
        return EXIT_FAILURE;
    }
    taModule* module = taModule::find(moduleName.c_str());
    if (!module) {
        std::fprintf(stderr, "lobehost: module %s loaded but not found by name\n", moduleName.c_str());
        return EXIT_FAILURE;
    }
    std::printf("lobehost: loaded %s (%zu modules in all)\n", module->getNameOrEmpty(), taModule::getNumModules());

    std::printf("lobehost: initialize\n");
    if (taModule::initializeAll(argc, argv) != TB_SUCCESS) {
        std::fprintf(stderr, "lobehost: initialize failed\n");
        return EXIT_FAILURE;
    }
    std::printf("lobehost: preConfigure\n");
    taModule::preConfigureAll();
    std::printf("lobehost: configure\n");
    taModule::configureAll();
    std::printf("lobehost: configured: %s\n", module->isConfigured() ? "yes" : "no");
    std::printf("lobehost: onFirstFrame\n");
    taModule::onFirstFrameAll();
    std::printf("lobehost: onLastFrame\n");
    taModule::onLastFrameAll();
    std::printf("lobehost: unconfigure\n");
    taModule::unconfigureAll();
    std::printf("lobehost: configured: %s\n", module->isConfigured() ? "yes" : "no");
    std::printf("lobehost: shutdown\n");
    taModule::shutdownAll();
    taModule::releaseAll();
    std::printf("lobehost: done\n");
    return EXIT_SUCCESS;
}
