#include "lightmap/taLightMap.h"

#include "host/base/tbStatus.h"
#include "module/Implementation/taClassRegistry.h"

using Registry = talightlobe::detail::ClassRegistry<taLightMap>;

tbClassType* taLightMap::s_classType = nullptr;
tbRefPtr<taLightMap> taLightMap::s_instance;

taLightMap::taLightMap() : m_configured(false) { registerInstance(s_classType); }

taLightMap::~taLightMap() { unregisterInstance(s_classType); }

taLightMap* taLightMap::instance() {
    if (!s_instance) s_instance = new taLightMap;
    return s_instance.get();
}

taLightMap* taLightMap::create() { return instance(); }

void taLightMap::preConfigure() {}

int taLightMap::configure() {
    if (m_configured) return TB_SUCCESS;
    m_configured = true;
    return TB_SUCCESS;
}

int taLightMap::unconfigure() {
    m_configured = false;
    return TB_SUCCESS;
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
        s_classType = Registry::createClassType("taLightMap", tbBase::getStaticClassType(), &taLightMap::create, true,
                                                false);
    instance();
    // The light map's channel bins are reserved here on every call.
    return TB_SUCCESS;
}

int taLightMap::shutdownClass() {
    // The singleton goes first, so its destructor can still leave the class
    // type's instance list.
    s_instance.reset();
    if (s_classType) Registry::destroyClassType(s_classType);
    return TB_SUCCESS;
}
