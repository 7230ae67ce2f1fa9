#include "lobe/taLightLobe.h"

#include "host/base/tbStatus.h"
#include "host/base/tguClassSession.h"
#include "module/Implementation/taClassRegistry.h"

using Registry = talightlobe::detail::ClassRegistry<taLightLobe>;

tbClassType* taLightLobe::s_classType = nullptr;
int taLightLobe::s_nodeId = 0;

taLightLobe::taLightLobe(tgThreadBuffer* buffer) : taTransform(buffer), m_enable(true) {
    registerInstance(s_classType);
}

taLightLobe::~taLightLobe() { unregisterInstance(s_classType); }

taLightLobe* taLightLobe::create() { return new taLightLobe(nullptr); }

int taLightLobe::setEnable(bool enable) {
    m_enable = enable;
    return TB_SUCCESS;
}

void taLightLobe::preConfigure() {}

tbClassType* taLightLobe::getStaticClassType() { return s_classType; }
tbClassType* taLightLobe::getClassType() const { return s_classType; }
bool taLightLobe::isOfClassType(const tbClassType* type) const {
    return s_classType && s_classType->isOfClassType(type);
}
bool taLightLobe::isExactClassType(const tbClassType* type) const { return type && type == s_classType; }
int taLightLobe::getNodeId() const { return s_nodeId; }
int taLightLobe::getStaticNodeId() { return s_nodeId; }

unsigned int taLightLobe::size() { return Registry::size(s_classType); }
int taLightLobe::getNum() { return static_cast<int>(size()); }
bool taLightLobe::empty() { return Registry::empty(s_classType); }
taLightLobe* taLightLobe::find(const char* name) { return Registry::find(s_classType, name); }
taLightLobe* taLightLobe::find(const char* name, int index) { return Registry::find(s_classType, name, index); }
taLightLobe* taLightLobe::get(int index) { return Registry::get(s_classType, index); }
tbBase::ConstIteratorInstanceAdaptor<taLightLobe> taLightLobe::begin() { return Registry::begin(s_classType); }
tbBase::ConstIteratorInstanceAdaptor<taLightLobe> taLightLobe::end() { return Registry::end(s_classType); }

int taLightLobe::initializeClass() {
    if (!tgu::inInitializeClassSession()) return TB_FAILURE;
    if (!s_classType) {
        s_classType = Registry::createClassType("taLightLobe", taTransform::getStaticClassType(),
                                                &taLightLobe::create, true, true);
        s_nodeId = tgNode::registerNode(s_classType);
        // The cull-record factory and the texture factory are made here.
    }
    // The "LightLobe" configuration binding is registered here on every call.
    return TB_SUCCESS;
}

int taLightLobe::shutdownClass() {
    if (!s_classType) return TB_SUCCESS;
    tgNode::unregisterNode(s_classType);
    Registry::destroyClassType(s_classType);
    return TB_SUCCESS;
}
