#pragma once

#include <string>
#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbVec3.h"

class tdTexture;
class tgChannel;

// Base of every module: a named object whose hooks the application calls in
// this order: initialize(argc, argv), the configuration file, preConfigure,
// configure, onFirstFrame, the frames, onLastFrame, unconfigure, shutdown.
//
// Every live module is findable by name (find). Modules that the application
// runs are kept, with one reference each, in the loaded-module list, which
// initializeModule fills and the *All hooks walk in load order.
class taModule : public tbBase {
public:
    explicit taModule(const char* name);

    virtual int initialize(int argc, char** argv);
    virtual void preConfigure();
    virtual void configure();
    virtual bool isConfigured() const;
    virtual void unconfigure();
    virtual void onFirstFrame();
    virtual void onLastFrame();
    virtual void shutdown();

    // Views of a module's work, for tools such as the viewer: what the module
    // builds and uses, shown as it is. A view is known by name; a module
    // answers for its own views, and the defaults know none. Application
    // thread, between frames.
    //
    // The lines one object contributes to a view (one lamp's footprint, say):
    // its name and pairs of world points, each pair a segment.
    struct ViewLines {
        std::string name;
        std::vector<tbVec3<double>> segments;
    };
    // Whether the module has a view of that name.
    virtual bool hasView(const char* view) const;
    // The texture the module keeps for a channel under the view's name, as
    // the last frame left it (no reference passes), or null when it has none
    // for that channel now.
    virtual tdTexture* getViewTexture(const char* view, const tgChannel* channel);
    // Appends the view's lines, one entry per object, and returns true; false
    // (nothing appended) when the module has no lines of that name.
    virtual bool getViewLines(const char* view, std::vector<ViewLines>* lines);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // The live module of that name, or null.
    static taModule* find(const char* name);

    // Makes the module of that name available: 1 when it already exists; else
    // a built-in module, or lib<name>.so from the module search path, whose
    // plain C symbol <name>Initialize is called and whose module is added to
    // the loaded-module list. Returns 1 or -32767, with a message on failure.
    static int initializeModule(const char* name);

    using BuiltinFactory = taModule* (*)();
    // Declares a module that the host makes itself instead of loading it.
    static void registerBuiltinModule(const char* name, BuiltinFactory factory);
    static void unregisterBuiltinModule(const char* name);

    // Folders searched for lib<name>.so, in order. The defaults are the folder
    // of libtahost itself and the install folder of libraries.
    static void setModuleSearchPath(const std::vector<std::string>& folders);
    static void addModuleSearchPath(const char* folder);
    static const std::vector<std::string>& getModuleSearchPath();
    static std::vector<std::string> getDefaultModuleSearchPath();

    // The loaded-module list. addModule takes a reference (a module already in
    // the list is not added twice); removeModule releases it.
    static int addModule(taModule* module);
    static int removeModule(taModule* module);
    static std::size_t getNumModules();
    static taModule* getModule(std::size_t index);
    // Releases every module of the list (the application's last step).
    static void releaseAll();

    // The hooks over every loaded module, in load order. initializeAll stops
    // at the first failure and returns -32767. shutdownAll first drains and
    // stops the frame loop's threads (taFrameLoop::stop).
    static int initializeAll(int argc, char** argv);
    static void preConfigureAll();
    static void configureAll();
    static void onFirstFrameAll();
    static void onLastFrameAll();
    static void unconfigureAll();
    static void shutdownAll();

protected:
    ~taModule() override;
};
