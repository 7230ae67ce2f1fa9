#pragma once

#include "host/base/tbMemBase.h"
#include "host/scene/tgNode.h"

class taCoordConverter;

// The root of a scene: a node whose children are the scene's content, with
// the coordinate converter that turns the scene's database coordinates into
// the application's (a flat-earth frame shifted by an origin). Channels show
// a scene by being given its root (tgChannel::setScene).
//
// Every live scene (master nodes only, not their clones) is in the class
// type's instance list, in order of creation; the first one is the scene the
// light map and other services work on. Application thread.
class taScene : public tgNode {
public:
    // A scene with its own converter (origin 0) and no thread buffer.
    taScene();
    // A new taScene, held by whoever keeps it (every class is made with create()).
    static taScene* create();
    explicit taScene(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    int getNodeId() const override;
    static int getStaticNodeId();
    // Every live scene, in order of creation.
    static tbBase::ConstIteratorInstanceAdaptor<taScene> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taScene> end();

    // The converter (never null while the scene lives; the scene keeps a
    // reference). setCoordConverter with null is refused.
    taCoordConverter* getCoordConverter() const { return m_coordConverter.get(); }
    void setCoordConverter(taCoordConverter* converter);

    // A copy is a scene (node level as tgNode copies it) that shares this
    // scene's converter: both describe the same database frame. Equal scenes
    // are equal nodes whose converters have the same origin.
    tgNode* makeCopy(const tgu::Options& options) const override;
    bool compare(const tgNode* node, const tgu::Options& options) const override;

protected:
    ~taScene() override;

private:
    tbRefPtr<taCoordConverter> m_coordConverter;
};
