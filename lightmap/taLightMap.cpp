#include "lightmap/taLightMap.h"

#include "host/app/taIsectorService.h"
#include "host/base/tbClassRegistry.h"
#include "host/base/tbMath.h"
#include "host/base/tbStatus.h"
#include "host/base/tbTime.h"
#include "host/scene/tgThread.h"
#include "lightmap/Implementation/taLightMapProcessors.h"
#include "lightmap/taFrameValue.h"

using Registry = tbClassRegistry<taLightMap>;

tbClassType* taLightMap::s_classType = nullptr;
tbRefPtr<taLightMap> taLightMap::s_instance;

namespace {
const char* const kControlClassName = "taLightLobeControl";
const char* const kUpdateTimeStat = "STATISTIC_UPDATE_TIME";
const char* const kBuildMapTimeStat = "STATISTIC_BUILD_MAP_TIME";
const char* const kLobesDrawnStat = "STATISTIC_LOBES_DRAWN";

constexpr float kInitialFadeDensity = 0.0008f;
// The range that the initial density stands for (4 ln 2 / 0.0008, about
// 3466 m), so that range and density agree before the first setter call.
constexpr float kInitialFadeRange = 4.0f * tbMath<float>::LN2 / kInitialFadeDensity;
}  // namespace

taLightMap::LightMapSubscriber::~LightMapSubscriber() = default;

void taLightMap::LightMapSubscriber::notify(taKernel::Event, const taKernel::Notification& notification) {
    m_lightMap->update(notification.frame);
}

taLightMap::taLightMap()
    : m_configured(false),
      m_enable(true),
      m_eyepointFadeDensity(kInitialFadeDensity),
      m_eyepointFadeRange(kInitialFadeRange),
      m_transitionLightIntensity(0.5f),
      m_brightenScale(1.0f),
      m_textureSize(128),
      m_maxLobes(-1),
      m_subscriber(nullptr),
      m_updateTimeStat(nullptr) {
    registerInstance(s_classType);
    m_subscriber = new LightMapSubscriber(this);
    m_textureBlend = new tdTextureBlend;
    m_textureCoordGen = new tdTextureCoordGen;
    m_fadeFog = new tdFog;
}

taLightMap::~taLightMap() {
    // The statistic leaves the service before its handle goes, so erasing the
    // owner's statistics later never writes into freed memory.
    taDestroyStatHandle(m_updateTimeStat);
    unregisterInstance(s_classType);
    // A light map destroyed while configured leaves the per-frame event first:
    // the kernel must never call a deleted subscriber.
    if (m_configured) taKernel::instance()->removeSubscriber(taKernel::EVENT_FRAME, m_subscriber, true);
    delete m_subscriber;
    releaseAllChannelData();
    m_fadeFog.reset();
    m_textureCoordGen.reset();
    m_textureBlend.reset();
    m_isectorService.reset();
}

taLightMap* taLightMap::instance() {
    if (!s_instance) s_instance = new taLightMap;
    return s_instance.get();
}

taLightMap* taLightMap::create() { return instance(); }

int taLightMap::configure() {
    if (m_configured) return TB_SUCCESS;
    taKernel::instance()->addSubscriber(taKernel::EVENT_FRAME, m_subscriber);
    // Texture coordinates (x, z, -y) of an observer-relative vertex (x, y, z):
    // the lobes' texture matrices work in that frame.
    const tbPlane<float> planes[3] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}};
    for (int dimension = 0; dimension < 3; ++dimension) {
        m_textureCoordGen->setMode(dimension, tdTextureCoordGen::MODE_OBJECT_LINEAR);
        m_textureCoordGen->setPlane(dimension, planes[dimension]);
    }
    if (m_channelData.empty()) addEveryChannel();
    m_configured = true;
    return TB_SUCCESS;
}

int taLightMap::unconfigure() {
    if (m_configured) {
        taKernel::instance()->removeSubscriber(taKernel::EVENT_FRAME, m_subscriber, true);
        m_configured = false;
    }
    return TB_SUCCESS;
}

void taLightMap::setEnable(bool enable) {
    if (enable == m_enable) return;
    m_enable = enable;
    for (auto it = taLightLobe::begin(), last = taLightLobe::end(); it != last; ++it) (*it)->updateIsectorsInService();
}

void taLightMap::setEyepointFadeRange(float range) {
    m_eyepointFadeRange = range;
    if (range > tbMath<float>::ZERO_THRESHOLD)
        m_eyepointFadeDensity = 4.0f * tbMath<float>::LN2 / range;
    else
        m_eyepointFadeDensity = tbMath<float>::BIG_NUMBER;
}

int taLightMap::registerStatisticsDefinitions() {
    if (tbStat::push_back_def(tbClassType::find(kControlClassName), kUpdateTimeStat, tbStat::TYPE_DURATION) ==
        TB_FAILURE)
        return TB_FAILURE;
    if (tbStat::push_back_def(tbClassType::find(kControlClassName), kBuildMapTimeStat, tbStat::TYPE_DURATION) ==
        TB_FAILURE)
        return TB_FAILURE;
    // The lobes each creation pass drew into its channel's map: what a
    // viewer shows as the lobes drawn (a plain count, not a duration).
    if (tbStat::push_back_def(tbClassType::find(kControlClassName), kLobesDrawnStat, tbStat::TYPE_VALUE) == TB_FAILURE)
        return TB_FAILURE;
    return TB_SUCCESS;
}

int taLightMap::registerStatistics(tbBase* owner) {
    // Each call makes a new handle. The previous one is destroyed once the
    // service has moved the statistic to the new slot, so no slot the
    // service still knows is ever freed.
    tbStat::Handle* previous = m_updateTimeStat;
    m_updateTimeStat = taCreateStatHandle();
    int result = m_updateTimeStat ? tbStat::push_back(owner, kUpdateTimeStat, &(*m_updateTimeStat)[0], m_updateTimeStat)
                                  : TB_FAILURE;
    taDestroyStatHandle(previous);
    if (result == TB_FAILURE) return TB_FAILURE;
    if (auto* create = static_cast<LightMapCreateProcessor*>(s_createProcessor.get())) {
        tbStat::Handle* build = taCreateStatHandle();
        if (build) tbStat::push_back(owner, kBuildMapTimeStat, &(*build)[0], build);
        tbStat::Handle* drawn = taCreateStatHandle();
        if (drawn) tbStat::push_back(owner, kLobesDrawnStat, &(*drawn)[0], drawn);
        // A draw thread may be recording into the previous handles: they stay
        // allocated until no frame in flight can use them.
        retireStatHandle(create->m_buildTimeStat.exchange(build, std::memory_order_acq_rel));
        retireStatHandle(create->m_lobesDrawnStat.exchange(drawn, std::memory_order_acq_rel));
    }
    return TB_SUCCESS;
}

void taLightMap::retireStatHandle(tbStat::Handle* handle) {
    if (!handle) return;
    tbStat::eraseHandle(handle);
    m_retiredStatHandles.push_back(RetiredHandle{handle, tgThread::resolveFrameNumber()});
}

tbClassType* taLightMap::getStaticClassType() { return s_classType; }
tbClassType* taLightMap::getClassType() const { return s_classType; }
bool taLightMap::isOfClassType(const tbClassType* type) const {
    return s_classType && s_classType->isOfClassType(type);
}
bool taLightMap::isExactClassType(const tbClassType* type) const { return type && type == s_classType; }

unsigned int taLightMap::size() { return Registry::size(s_classType); }
bool taLightMap::empty() { return Registry::empty(s_classType); }
taLightMap* taLightMap::find(const char* name) { return Registry::find(s_classType, name); }
taLightMap* taLightMap::find(const char* name, int index) { return Registry::find(s_classType, name, index); }
tbBase::ConstIteratorInstanceAdaptor<taLightMap> taLightMap::begin() { return Registry::begin(s_classType); }
tbBase::ConstIteratorInstanceAdaptor<taLightMap> taLightMap::end() { return Registry::end(s_classType); }

int taLightMap::initializeClass() {
    if (!s_classType)
        s_classType =
            Registry::createClassType("taLightMap", tbBase::getStaticClassType(), &taLightMap::create, true, false);
    instance();
    reserveBins();
    return TB_SUCCESS;
}

int taLightMap::shutdownClass() {
    // The singleton goes first, so its destructor can still leave the class
    // type's instance list.
    s_instance.reset();
    // The processors leave the host's bins with the light map, so neither a
    // frame drawn after the shutdown nor a restart runs them again.
    releaseBins();
    if (s_classType) Registry::destroyClassType(s_classType);
    std::lock_guard<std::mutex> guard(s_mapBuiltLock);
    s_mapBuilt.clear();
    return TB_SUCCESS;
}
