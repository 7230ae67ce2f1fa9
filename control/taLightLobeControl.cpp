#include "control/taLightLobeControl.h"

#include "host/base/tbStatus.h"
#include "lightmap/taLightMap.h"
#include "module/Implementation/taClassRegistry.h"

using Registry = talightlobe::detail::ClassRegistry<taLightLobeControl>;

tbClassType* taLightLobeControl::s_classType = nullptr;
tbRefPtr<taLightLobeControl> taLightLobeControl::s_instance;

taLightLobeControl::taLightLobeControl() {
    registerInstance(s_classType);
    // The control is the owner object of the light map's statistics.
    taLightMap::instance();
}

taLightLobeControl::~taLightLobeControl() { unregisterInstance(s_classType); }

taLightLobeControl* taLightLobeControl::instance() {
    if (!s_instance) s_instance = new taLightLobeControl;
    return s_instance.get();
}

taLightLobeControl* taLightLobeControl::create() { return instance(); }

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
        // The light map's statistics definitions hang on this class type.
    }
    instance();
    // The "LightLobeControl" configuration binding is registered here on every call.
    return TB_SUCCESS;
}

int taLightLobeControl::shutdownClass() {
    s_instance.reset();
    if (s_classType) Registry::destroyClassType(s_classType);
    return TB_SUCCESS;
}
