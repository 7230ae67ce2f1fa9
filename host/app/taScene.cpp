#include "host/app/taScene.h"

#include "host/app/taCoordConverter.h"
#include "host/base/tbNotify.h"

taScene::taScene() : taScene(nullptr) {}

taScene::taScene(tgThreadBuffer* buffer) : tgNode(buffer) {
    m_coordConverter = new taCoordConverter;
    registerInstance(getStaticClassType());
}

taScene::~taScene() { unregisterInstance(getStaticClassType()); }

tbClassType* taScene::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taScene", tgNode::getStaticClassType(),
                        tbFunctorR<tbBase*>([]() -> tbBase* { return new taScene; }), true, true);
    return type;
}

tbClassType* taScene::getClassType() const { return getStaticClassType(); }

int taScene::getStaticNodeId() {
    static const int id = registerNode(getStaticClassType());
    return id;
}

int taScene::getNodeId() const { return getStaticNodeId(); }

tbBase::ConstIteratorInstanceAdaptor<taScene> taScene::begin() {
    return ConstIteratorInstanceImpl(getStaticClassType());
}

tbBase::ConstIteratorInstanceAdaptor<taScene> taScene::end() {
    const tbClassType* type = getStaticClassType();
    return ConstIteratorInstanceImpl(type, type->end_instance());
}

void taScene::setCoordConverter(taCoordConverter* converter) {
    if (!converter) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "taScene %s: a scene needs a coordinate converter -- null refused", getNameOrEmpty());
        return;
    }
    m_coordConverter = converter;
}
