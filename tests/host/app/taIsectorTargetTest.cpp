/*
 * Checks that an isector's link to its target takes no reference and is cleared when the target
 * dies. That lets an isector held by a node inside a scene aim at the scene itself without a
 * reference cycle. The test nodes report their destruction through bools owned by the test, which
 * must outlive them.
 */
#include <gtest/gtest.h>

#include "host/app/taIsectorLOS.h"
#include "host/scene/tgNode.h"

namespace {

// A node that carries an intersector aimed at its own parent, as a lobe does
// with the scene that holds it.
class Carrier : public tgNode {
public:
    explicit Carrier(bool* destroyed) : tgNode(nullptr), m_destroyed(destroyed), m_isector(new taIsectorLOS) {}
    taIsectorLOS* isector() const { return m_isector.get(); }

protected:
    ~Carrier() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
    tbRefPtr<taIsectorLOS> m_isector;
};

TEST(taIsectorTarget, ADyingTargetClearsItselfFromItsIntersectors) {
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
    tbRefPtr<tgNode> node = new tgNode(nullptr);
    isector->setTarget(node.get());
    EXPECT_EQ(isector->getTarget(), node.get());
    EXPECT_EQ(node->getRef(), 1);  // no reference taken
    // Drops the sole reference, so the node is destroyed here and must clear the isector's pointer
    // on its way out.
    node.reset();
    EXPECT_EQ(isector->getTarget(), nullptr);
}

TEST(taIsectorTarget, ASceneHoldingALobeLikeNodeAimedAtItIsFreed) {
    bool sceneGone = false, carrierGone = false;
    struct Scene : tgNode {
        explicit Scene(bool* gone) : tgNode(nullptr), m_gone(gone) {}
        ~Scene() override { *m_gone = true; }
        bool* m_gone;
    };
    tbRefPtr<tgNode> scene = new Scene(&sceneGone);
    tbRefPtr<taIsectorLOS> survivor;
    {
        auto* carrier = new Carrier(&carrierGone);
        scene->addChild(carrier, -1, tgNode::CHILD_MASK_DEFAULT);
        carrier->isector()->setTarget(scene.get());
        // This extra reference lets the isector outlive its carrier, so its target can still be
        // read after the scene is gone.
        survivor = carrier->isector();
    }
    scene.reset();
    EXPECT_TRUE(sceneGone);
    EXPECT_TRUE(carrierGone);
    EXPECT_EQ(survivor->getTarget(), nullptr);
}

}  // namespace
