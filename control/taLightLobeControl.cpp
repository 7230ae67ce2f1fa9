#include "control/taLightLobeControl.h"

#include "host/base/tbClassRegistry.h"
#include "host/base/tbStat.h"
#include "host/base/tbStatus.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"

using Registry = tbClassRegistry<taLightLobeControl>;

tbClassType* taLightLobeControl::s_classType = nullptr;
tbRefPtr<taLightLobeControl> taLightLobeControl::s_instance;

taLightLobeControl::taLightLobeControl() {
    registerInstance(s_classType);
    // The control is the owner object of the light map's statistics; this
    // also makes the light map when it does not exist yet.
    taLightMap::instance()->registerStatistics(this);
}

taLightLobeControl::~taLightLobeControl() {
    tbStat::erase(this);
    unregisterInstance(s_classType);
}

taLightLobeControl* taLightLobeControl::instance() {
    if (!s_instance) s_instance = new taLightLobeControl;
    return s_instance.get();
}

taLightLobeControl* taLightLobeControl::create() { return instance(); }

void taLightLobeControl::setEnable(bool enable) { taLightMap::instance()->setEnable(enable); }

bool taLightLobeControl::getEnable() const { return taLightMap::instance()->getEnable(); }

void taLightLobeControl::setAllLobesEnable(bool enable) {
    for (auto it = taLightLobe::begin(), last = taLightLobe::end(); it != last; ++it) (*it)->setEnable(enable);
}

namespace {
struct QualitySize {
    taLightLobeControl::RenderQuality quality;
    unsigned int textureSize;
};
constexpr QualitySize kQualitySizes[] = {
    {taLightLobeControl::RENDER_QUALITY_GOOD, 128},
    {taLightLobeControl::RENDER_QUALITY_BETTER, 256},
    {taLightLobeControl::RENDER_QUALITY_BEST, 512},
};
}  // namespace

void taLightLobeControl::setRenderQuality(RenderQuality quality) {
    for (const auto& entry : kQualitySizes)
        if (entry.quality == quality) taLightMap::instance()->setTextureSize(entry.textureSize);
}

taLightLobeControl::RenderQuality taLightLobeControl::getRenderQuality() const {
    unsigned int size = taLightMap::instance()->getTextureSize();
    for (const auto& entry : kQualitySizes)
        if (entry.textureSize == size) return entry.quality;
    // Not one of the three sizes: handed back as it is.
    return static_cast<RenderQuality>(size);
}

void taLightLobeControl::setMaxLobes(int maxLobes) { taLightMap::instance()->setMaxLobes(maxLobes); }

int taLightLobeControl::getMaxLobes() const { return taLightMap::instance()->getMaxLobes(); }

void taLightLobeControl::setEyepointFadeRange(float range) { taLightMap::instance()->setEyepointFadeRange(range); }

float taLightLobeControl::getEyepointFadeRange() const { return taLightMap::instance()->getEyepointFadeRange(); }

void taLightLobeControl::addChannel(const tgChannel* channel) {
    // The light map would report a null channel as a fault of its caller;
    // here a null is an unreadable reference the parser has reported.
    if (channel) taLightMap::instance()->addChannel(channel);
}

void taLightLobeControl::removeChannel(const tgChannel* channel) {
    if (channel) taLightMap::instance()->removeChannel(channel);
}

void taLightLobeControl::setIsectorService(taIsectorService* service) {
    // The light map's holder already does nothing for the same pointer and
    // releases the old service before it keeps the new one.
    taLightMap::instance()->setIsectorService(service);
}

taIsectorService* taLightLobeControl::getIsectorService() const { return taLightMap::instance()->getIsectorService(); }

int taLightLobeControl::registerStatisticsDefinitions() {
    return taLightMap::registerStatisticsDefinitions() == TB_FAILURE ? TB_FAILURE : TB_SUCCESS;
}

int taLightLobeControl::unregisterStatisticsDefinitions() {
    tbStat::erase_class(s_classType);
    return TB_SUCCESS;
}

int taLightLobeControl::registerStatistics() { return taLightMap::instance()->registerStatistics(this); }

int taLightLobeControl::unregisterStatistics() {
    tbStat::erase(this);
    return TB_SUCCESS;
}

tbClassType* taLightLobeControl::getStaticClassType() { return s_classType; }
tbClassType* taLightLobeControl::getClassType() const { return s_classType; }
bool taLightLobeControl::isOfClassType(const tbClassType* type) const {
    return s_classType && s_classType->isOfClassType(type);
}
bool taLightLobeControl::isExactClassType(const tbClassType* type) const { return type && type == s_classType; }

unsigned int taLightLobeControl::size() { return Registry::size(s_classType); }
int taLightLobeControl::getNum() { return static_cast<int>(size()); }
bool taLightLobeControl::empty() { return Registry::empty(s_classType); }
taLightLobeControl* taLightLobeControl::find(const char* name) { return Registry::find(s_classType, name); }
taLightLobeControl* taLightLobeControl::find(const char* name, int index) {
    return Registry::find(s_classType, name, index);
}
taLightLobeControl* taLightLobeControl::get(int index) { return Registry::get(s_classType, index); }
tbBase::ConstIteratorInstanceAdaptor<taLightLobeControl> taLightLobeControl::begin() {
    return Registry::begin(s_classType);
}
tbBase::ConstIteratorInstanceAdaptor<taLightLobeControl> taLightLobeControl::end() {
    return Registry::end(s_classType);
}

int taLightLobeControl::initializeClass() {
    if (!s_classType) {
        s_classType = Registry::createClassType("taLightLobeControl", tbBase::getStaticClassType(),
                                                &taLightLobeControl::create, true, false);
        // The light map's statistics definitions hang on this class type, so
        // they follow its creation; the singleton made below needs them.
        taLightMap::registerStatisticsDefinitions();
    }
    instance();
    // Registered on every call, so a parser that was cleared gets it back.
    configureParser();
    return TB_SUCCESS;
}

int taLightLobeControl::shutdownClass() {
    // The singleton goes first, so its destructor still finds the class type.
    s_instance.reset();
    if (s_classType) {
        tbStat::erase_class(s_classType);
        Registry::destroyClassType(s_classType);
    }
    return TB_SUCCESS;
}
