/*
 * Keeps the process's list of loaded modules, turns a module name into a live module, and passes
 * the lifecycle calls on to the modules held. A name is resolved first to an instance that already
 * exists, then to a built-in factory, then to a shared library found on the search path; whatever
 * is made goes into the list, which holds a reference to it. The lifecycle functions work on a
 * copy of that list, in load order. One recursive lock guards the shared state. Shutting modules
 * down leaves them in the list; releasing them is a separate step.
 */
#include "host/app/taModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "host/app/taFrameLoop.h"
#include "host/base/tbClassRegistry.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"

using Registry = tbClassRegistry<taModule>;

namespace {
// The lock is recursive because initializeModule holds it while it calls getModuleSearchPath and
// addModule, which take it again, and while it runs a factory or library entry that may itself
// load another module.
struct ModuleState {
    std::recursive_mutex lock;
    std::map<std::string, taModule::BuiltinFactory> builtins;
    // In load order, one reference per module; releaseAll and the lifecycle calls depend on this
    // order.
    std::vector<tbRefPtr<taModule>> loaded;
    std::vector<std::string> searchPath;
    // Tells a path that was never set from one set to an empty list: the first is filled with the
    // defaults on demand, the second stays empty and finds no library.
    bool searchPathSet = false;
};
// Never destroyed: modules live in other libraries whose statics may be gone
// by the time this library's statics would be destroyed. releaseAll() is the
// orderly way out.
ModuleState& state() {
    static ModuleState* s = new ModuleState;
    return *s;
}

// stat follows symbolic links, so a link to a library counts, while a folder of that name does
// not.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The host's own coordinate-system module: the converter between the scene's
// geodetic frame and its flat local frame lives in taScene; this module exists
// so that modules which depend on it can ask for it by name.
class taCoordSysModule : public taModule {
public:
    taCoordSysModule() : taModule("tacoordsys") {}
};

taModule* makeCoordSysModule() { return new taCoordSysModule; }

// The functions here that touch the built-in table call this first, so the insertion is over
// before they look. It runs once only: a later replacement or removal of this entry is not undone.
void ensureBuiltins() {
    static bool once = [] {
        state().builtins.emplace("tacoordsys", &makeCoordSysModule);
        return true;
    }();
    (void)once;
}
}  // namespace

taModule::taModule(const char* name) {
    setName(name, true);
    // Registered under the same class type that find() searches, so a module can be found by name
    // from its construction to its destruction, whether or not the loaded list holds it.
    registerInstance(getStaticClassType());
}

taModule::~taModule() { unregisterInstance(getStaticClassType()); }

// Succeeds by default, so a module that does not override it does not stop initializeAll.
int taModule::initialize(int, char**) { return TB_SUCCESS; }
void taModule::preConfigure() {}
void taModule::configure() {}
bool taModule::isConfigured() const { return false; }
void taModule::unconfigure() {}
void taModule::onFirstFrame() {}
void taModule::onLastFrame() {}
void taModule::shutdown() {}
bool taModule::hasView(const char*) const { return false; }
tdTexture* taModule::getViewTexture(const char*, const tgChannel*) { return nullptr; }
bool taModule::getViewLines(const char*, std::vector<ViewLines>*) { return false; }

tbClassType* taModule::getStaticClassType() {
    static tbClassType* type =
        Registry::createClassType("taModule", tbBase::getStaticClassType(), nullptr, false, false);
    return type;
}

tbClassType* taModule::getClassType() const { return getStaticClassType(); }

taModule* taModule::find(const char* name) {
    if (!name) return nullptr;
    return Registry::find(getStaticClassType(), name);
}

void taModule::registerBuiltinModule(const char* name, BuiltinFactory factory) {
    if (!name || !factory) return;
    ensureBuiltins();
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    // Assignment replaces a factory registered earlier under the name; modules already made stay
    // as they are.
    state().builtins[name] = factory;
}

void taModule::unregisterBuiltinModule(const char* name) {
    if (!name) return;
    ensureBuiltins();
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    state().builtins.erase(name);
}

std::vector<std::string> taModule::getDefaultModuleSearchPath() {
    std::vector<std::string> folders;
    Dl_info info{};
    // Asks the loader which binary contains this very function, so modules installed beside it are
    // found: /opt/x/lib/libhost.so gives /opt/x/lib, and a name without a slash gives the current
    // folder.
    if (dladdr(reinterpret_cast<void*>(&taModule::getDefaultModuleSearchPath), &info) && info.dli_fname) {
        std::string file = info.dli_fname;
        auto slash = file.rfind('/');
        folders.push_back(slash == std::string::npos ? "." : file.substr(0, slash));
    }
#ifdef TAHOST_INSTALL_LIBDIR
    folders.emplace_back(TAHOST_INSTALL_LIBDIR);
#endif
    return folders;
}

void taModule::setModuleSearchPath(const std::vector<std::string>& folders) {
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    state().searchPath = folders;
    state().searchPathSet = true;
}

void taModule::addModuleSearchPath(const char* folder) {
    if (!folder || !*folder) return;
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    // The defaults are filled in before the insertion, or adding a folder would lose them. The
    // newest folder is searched first: adding A, then B, to a default D gives B, A, D.
    if (!state().searchPathSet) {
        state().searchPath = getDefaultModuleSearchPath();
        state().searchPathSet = true;
    }
    state().searchPath.insert(state().searchPath.begin(), folder);
}

const std::vector<std::string>& taModule::getModuleSearchPath() {
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    if (!state().searchPathSet) {
        state().searchPath = getDefaultModuleSearchPath();
        state().searchPathSet = true;
    }
    return state().searchPath;
}

// Makes and holds the module but does not call its initialize(); initializeAll does that.
int taModule::initializeModule(const char* name) {
    if (!name || !*name) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "initializeModule: no module name given");
        return TB_FAILURE;
    }
    if (find(name)) return TB_SUCCESS;
    ensureBuiltins();
    std::lock_guard<std::recursive_mutex> guard(state().lock);

    auto builtin = state().builtins.find(name);
    if (builtin != state().builtins.end()) {
        // A module that loads another from its factory comes after it in the list, since it is
        // added only once the factory has returned; releaseAll then lets go of the dependent one
        // first.
        taModule* module = builtin->second();
        if (!module) {
            tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                            "initializeModule: built-in module %s could not be made", name);
            return TB_FAILURE;
        }
        addModule(module);
        return TB_SUCCESS;
    }

    const std::string fileName = std::string("lib") + name + ".so";
    std::string tried;
    // The first folder that has the file decides: each path beyond the check returns, so a library
    // that fails to load is not looked for further on, and the loop never continues after library
    // code has run.
    for (const std::string& folder : getModuleSearchPath()) {
        std::string path = folder + "/" + fileName;
        if (!fileExists(path)) {
            tried += (tried.empty() ? "" : ", ") + folder;
            continue;
        }
        // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its
        // first call; RTLD_GLOBAL offers the library's symbols to those loaded later.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            const char* why = ::dlerror();
            tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "initializeModule: cannot load %s: %s",
                            path.c_str(), why ? why : "unknown error");
            return TB_FAILURE;
        }
        // The library stays loaded for the life of the process: its code
        // backs objects that others may still hold.
        const std::string symbol = std::string(name) + "Initialize";
        // For a module "tafoo" the file is libtafoo.so and the entry tafooInitialize. The lookup
        // uses that plain name, so the entry needs C linkage.
        void* entry = ::dlsym(handle, symbol.c_str());
        if (!entry) {
            tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "initializeModule: %s has no entry %s",
                            path.c_str(), symbol.c_str());
            return TB_FAILURE;
        }
        using EntryFunction = taModule* (*)();
        taModule* module = reinterpret_cast<EntryFunction>(entry)();
        if (!module) {
            tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "initializeModule: %s returned no module",
                            symbol.c_str());
            return TB_FAILURE;
        }
        addModule(module);
        return TB_SUCCESS;
    }
    tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                    "initializeModule: module %s not found (looked for %s in: %s)", name, fileName.c_str(),
                    tried.empty() ? "no folders" : tried.c_str());
    return TB_FAILURE;
}

int taModule::addModule(taModule* module) {
    if (!module) return TB_FAILURE;
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    // Compares pointers, not names, so adding the same module twice keeps one entry.
    for (const auto& held : state().loaded)
        if (held.get() == module) return TB_SUCCESS;
    state().loaded.emplace_back(module);
    return TB_SUCCESS;
}

int taModule::removeModule(taModule* module) {
    if (!module) return TB_FAILURE;
    tbRefPtr<taModule> keep;  // released after the lock is dropped
    {
        std::lock_guard<std::recursive_mutex> guard(state().lock);
        auto& loaded = state().loaded;
        for (auto it = loaded.begin(); it != loaded.end(); ++it) {
            if (it->get() == module) {
                // Taken over before the erase, so that if this was the last reference the module's
                // destructor runs on return, without the lock.
                keep = std::move(*it);
                loaded.erase(it);
                break;
            }
        }
    }
    return keep ? TB_SUCCESS : TB_FAILURE;
}

std::size_t taModule::getNumModules() {
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    return state().loaded.size();
}

taModule* taModule::getModule(std::size_t index) {
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    // The pointer is borrowed, and removing an earlier module shifts the indices after it.
    return index < state().loaded.size() ? state().loaded[index].get() : nullptr;
}

void taModule::releaseAll() {
    std::vector<tbRefPtr<taModule>> loaded;
    {
        std::lock_guard<std::recursive_mutex> guard(state().lock);
        // The swap empties the shared list at once, so module destructors run without the lock and
        // find no modules listed.
        loaded.swap(state().loaded);
    }
    // Last loaded goes first: later modules may depend on earlier ones.
    while (!loaded.empty()) loaded.pop_back();
}

namespace {
// Hooks run on a copy and without the lock, so they may add or remove modules. One removed during
// the pass stays alive and is still called; one added is not called until the next pass.
template <class Hook>
void forEachModule(Hook hook) {
    std::vector<tbRefPtr<taModule>> loaded;
    {
        std::lock_guard<std::recursive_mutex> guard(state().lock);
        loaded = state().loaded;
    }
    for (auto& module : loaded) hook(module.get());
}
}  // namespace

int taModule::initializeAll(int argc, char** argv) {
    int result = TB_SUCCESS;
    forEachModule([&](taModule* m) {
        // The first failure stops further initializing: if the second of three modules fails, the
        // third is never asked, and the first stays initialized.
        if (result == TB_SUCCESS && m->initialize(argc, argv) != TB_SUCCESS) {
            tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                            "initializeAll: module %s failed to initialize", m->getNameOrEmpty());
            result = TB_FAILURE;
        }
    });
    return result;
}

void taModule::preConfigureAll() {
    forEachModule([](taModule* m) { m->preConfigure(); });
}
void taModule::configureAll() {
    forEachModule([](taModule* m) { m->configure(); });
}
void taModule::onFirstFrameAll() {
    forEachModule([](taModule* m) { m->onFirstFrame(); });
}
void taModule::onLastFrameAll() {
    forEachModule([](taModule* m) { m->onLastFrame(); });
}
void taModule::unconfigureAll() {
    forEachModule([](taModule* m) { m->unconfigure(); });
}
void taModule::shutdownAll() {
    // The modules' classes go: no frame may be in flight, and no cull or
    // draw thread may run their code, so the frame loop drains and stops first.
    taFrameLoop::instance()->stop();
    // Runs in load order, unlike releaseAll, and drops no references.
    forEachModule([](taModule* m) { m->shutdown(); });
}
