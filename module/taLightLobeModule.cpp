#include "module/taLightLobeModule.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <utility>

#include "control/taLightLobeControl.h"
#include "host/app/taFrameLoop.h"
#include "host/base/tbClassRegistry.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/base/tguClassSession.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"

using Registry = tbClassRegistry<taLightLobeModule>;

tbClassType* taLightLobeModule::s_classType = nullptr;

namespace {
const char* const kModuleName = "talightlobe";
const char* const kClassSessionName = "talightlobe";

// Whether the working classes are registered: after a shutdown and before
// the next initialize the configuration hooks have no light map to work on,
// and making one then would leave a light map outside its class's registry
// for the next start to find.
bool classesInitialized(const char* hook) {
    if (taLightMap::getStaticClassType()) return true;
    tbNotify::print(tbNotify::LEVEL_WARNING, nullptr,
                    "taLightLobeModule::%s - the module's classes are not initialized", hook);
    return false;
}
}  // namespace

extern "C" taLightLobeModule* talightlobeInitialize() {
    if (taModule* existing = taModule::find(kModuleName)) return static_cast<taLightLobeModule*>(existing);

    if (taModule::initializeModule("tacoordsys") != TB_SUCCESS) {
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr,
                        "talightlobeInitialize - initialization failed! Unable to initialize tacoordsys.");
        return nullptr;
    }

    tgu::initializeClassSessionBegin(kClassSessionName);
    int result = taLightLobeModule::initializeClass();
    tgu::initializeClassSessionEnd();
    if (result != TB_SUCCESS) {
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr,
                        "talightlobeInitialize - initialization failed! Unable to initialize taLightLobeModule.");
        return nullptr;
    }

    auto* module = new taLightLobeModule;
    // The whole address, not its low 32 bits.
    tbNotify::print(tbNotify::LEVEL_TRACE, nullptr, "talightlobeInitialize - taLightLobeModule instance: 0x%" PRIxPTR,
                    reinterpret_cast<std::uintptr_t>(module));
    return module;
}

taLightLobeModule::taLightLobeModule() : taModule(kModuleName), m_configured(false) { registerInstance(s_classType); }

taLightLobeModule::~taLightLobeModule() {
    unregisterInstance(s_classType);
    // The module's class type ends with the module; a later entry call makes
    // both again.
    Registry::destroyClassType(s_classType);
}

const char* taLightLobeModule::getClassSessionName() { return kClassSessionName; }

int taLightLobeModule::initialize(int, char**) {
    if (m_configured) return TB_SUCCESS;

    if (tgu::initializeClassSessionBegin(kClassSessionName) != TB_SUCCESS) {
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr,
                        "taLightLobeModule::initialize - class initialization session failed");
        return TB_FAILURE;
    }
    bool ok = taLightMap::initializeClass() == TB_SUCCESS && taLightLobe::initializeClass() == TB_SUCCESS &&
              taLightLobeControl::initializeClass() == TB_SUCCESS;
    tgu::initializeClassSessionEnd();
    if (!ok) {
        tbNotify::print(tbNotify::LEVEL_FATAL, nullptr, "taLightLobeModule::init - unable to initialize");
        return TB_FAILURE;
    }
    return TB_SUCCESS;
}

void taLightLobeModule::preConfigure() {
    if (!classesInitialized("preConfigure")) return;
    taLightMap::instance()->preConfigure();
    // Unlocked walk: the application thread is the only one that makes lobes.
    for (auto it = taLightLobe::begin(), last = taLightLobe::end(); it != last; ++it) (*it)->preConfigure();
}

void taLightLobeModule::configure() {
    if (m_configured || !classesInitialized("configure")) return;
    taLightMap::instance()->configure();
    m_configured = true;
}

bool taLightLobeModule::isConfigured() const { return m_configured; }

void taLightLobeModule::unconfigure() {
    if (!m_configured) return;
    taLightMap::instance()->unconfigure();
    m_configured = false;
}

void taLightLobeModule::onFirstFrame() {}

void taLightLobeModule::onLastFrame() { onFirstFrame(); }

void taLightLobeModule::shutdown() {
    // The classes go, with their processors and factories: no frame may be
    // in flight on the host's cull and draw threads, so those drain first.
    taFrameLoop::instance()->stop();
    // A module shut down while configured leaves the per-frame event first,
    // so that neither a later unconfigure nor a later initialize finds it
    // configured with its classes gone.
    unconfigure();
    bool ok = taLightLobeControl::shutdownClass() == TB_SUCCESS && taLightLobe::shutdownClass() == TB_SUCCESS &&
              taLightMap::shutdownClass() == TB_SUCCESS;
    if (!ok) tbNotify::print(tbNotify::LEVEL_FATAL, nullptr, "taLightLobeModule::shutdown - unable to shutdown");
}

namespace {
const char* const kLightMapView = "lightmap";
const char* const kFootprintsView = "footprints";

bool isView(const char* view, const char* name) { return view && std::strcmp(view, name) == 0; }
}  // namespace

bool taLightLobeModule::hasView(const char* view) const {
    return isView(view, kLightMapView) || isView(view, kFootprintsView);
}

tdTexture* taLightLobeModule::getViewTexture(const char* view, const tgChannel* channel) {
    if (!isView(view, kLightMapView) || !channel || !taLightMap::getStaticClassType()) return nullptr;
    taLightMap* map = taLightMap::instance();
    // A channel without a record, or one whose map was not built in the last
    // frame (the map off, a channel too small), holds no map to show.
    if (!map->findChannelData(channel) || !taLightMap::getMapBuilt(channel)) return nullptr;
    return map->getMapTexture(channel);
}

bool taLightLobeModule::getViewLines(const char* view, std::vector<ViewLines>* lines) {
    if (!isView(view, kFootprintsView) || !lines) return false;
    if (!taLightMap::getStaticClassType() || !taLightMap::instance()->getEnable()) return true;
    // Each lobe's footprint as the light map draws it: 16 points in 4 rows
    // of 4 (point k is row k / 4, column k % 4), joined along the rows and
    // along the columns.
    for (auto it = taLightLobe::begin(), last = taLightLobe::end(); it != last; ++it) {
        const taLightLobe* lobe = *it;
        if (!lobe->getEnable()) continue;
        const tbVec3<double>* verts = lobe->getVerts();
        ViewLines entry;
        entry.name = lobe->getNameOrEmpty();
        entry.segments.reserve(48);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column) {
                entry.segments.push_back(verts[row * 4 + column]);
                entry.segments.push_back(verts[row * 4 + column + 1]);
            }
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 3; ++row) {
                entry.segments.push_back(verts[row * 4 + column]);
                entry.segments.push_back(verts[(row + 1) * 4 + column]);
            }
        lines->push_back(std::move(entry));
    }
    return true;
}

tbClassType* taLightLobeModule::getStaticClassType() { return s_classType; }
tbClassType* taLightLobeModule::getClassType() const { return s_classType; }
bool taLightLobeModule::isOfClassType(const tbClassType* type) const {
    return s_classType && s_classType->isOfClassType(type);
}
bool taLightLobeModule::isExactClassType(const tbClassType* type) const { return type && type == s_classType; }

unsigned int taLightLobeModule::size() { return Registry::size(s_classType); }
bool taLightLobeModule::empty() { return Registry::empty(s_classType); }
taLightLobeModule* taLightLobeModule::find(const char* name) { return Registry::find(s_classType, name); }
taLightLobeModule* taLightLobeModule::find(const char* name, int index) {
    return Registry::find(s_classType, name, index);
}
tbBase::ConstIteratorInstanceAdaptor<taLightLobeModule> taLightLobeModule::begin() {
    return Registry::begin(s_classType);
}
tbBase::ConstIteratorInstanceAdaptor<taLightLobeModule> taLightLobeModule::end() { return Registry::end(s_classType); }

taLightLobeModule* taLightLobeModule::create() { return nullptr; }

int taLightLobeModule::initializeClass() {
    if (!tgu::inInitializeClassSession()) return TB_FAILURE;
    if (s_classType) return TB_SUCCESS;
    s_classType = Registry::createClassType("taLightLobeModule", taModule::getStaticClassType(),
                                            &taLightLobeModule::create, true, false);
    return TB_SUCCESS;
}

int taLightLobeModule::shutdownClass() {
    if (s_classType) Registry::destroyClassType(s_classType);
    return TB_SUCCESS;
}
