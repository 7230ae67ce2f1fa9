/*
 * Implements a scene root that holds a coordinate converter from construction on and refuses to
 * have it replaced by null. Copies share the converter, while comparison looks only at its origin.
 * Scenes enter the class type's instance list when constructed and leave it when destroyed.
 */
#include "host/app/taScene.h"

#include "host/app/taCoordConverter.h"
#include "host/base/tbClassRegistry.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"

using Registry = tbClassRegistry<taScene>;

taScene::taScene() : taScene(nullptr) {}

taScene::taScene(tgThreadBuffer* buffer) : tgNode(buffer) {
    // Made before the scene is registered, so that whoever finds it in the instance list also
    // finds a converter.
    m_coordConverter = new taCoordConverter;
    registerInstance(getStaticClassType());
}

taScene::~taScene() { unregisterInstance(getStaticClassType()); }

tbClassType* taScene::getStaticClassType() {
    static tbClassType* type = Registry::createClassType(
        "taScene", tgNode::getStaticClassType(), []() -> taScene* { return new taScene; }, true, true);
    return type;
}

tbClassType* taScene::getClassType() const { return getStaticClassType(); }

int taScene::getStaticNodeId() {
    static const int id = registerNode(getStaticClassType());
    return id;
}

int taScene::getNodeId() const { return getStaticNodeId(); }

tbBase::ConstIteratorInstanceAdaptor<taScene> taScene::begin() { return Registry::begin(getStaticClassType()); }

tbBase::ConstIteratorInstanceAdaptor<taScene> taScene::end() { return Registry::end(getStaticClassType()); }

void taScene::setCoordConverter(taCoordConverter* converter) {
    if (!converter) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "taScene %s: a scene needs a coordinate converter -- null refused", getNameOrEmpty());
        return;
    }
    m_coordConverter = converter;
}

tgNode* taScene::makeCopy(const tgu::Options& options) const {
    return tbMakeNew(new taScene, [&](taScene* copy) {
        if (copy->copyNodeLevel(this, options) != TB_SUCCESS) return TB_FAILURE;
        // Replaces the converter the constructor made, so a later change to the shared one shows
        // in both scenes.
        copy->m_coordConverter = m_coordConverter;
        return TB_SUCCESS;
    });
}

bool taScene::compare(const tgNode* node, const tgu::Options& options) const {
    if (!tgNode::compare(node, options)) return false;
    // The cast checks nothing itself: it relies on the base comparison to have turned away null
    // and nodes of another type.
    const taScene* other = static_cast<const taScene*>(node);
    return other->m_coordConverter->getOrigin() == m_coordConverter->getOrigin();
}

taScene* taScene::create() { return new taScene; }
