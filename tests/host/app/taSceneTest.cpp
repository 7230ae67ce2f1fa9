// Scenes: the root node, its converter and the scene list.
#include <gtest/gtest.h>

#include <vector>

#include "host/app/taCoordConverter.h"
#include "host/app/taScene.h"
#include "support/NotifyCapture.h"

namespace {

std::vector<taScene*> listedScenes() {
    std::vector<taScene*> scenes;
    for (auto it = taScene::begin(); it != taScene::end(); ++it) scenes.push_back(*it);
    return scenes;
}

TEST(taSceneTest, ScenesAreListedInOrderOfCreationWhileTheyLive) {
    const std::size_t before = listedScenes().size();
    tbRefPtr<taScene> first = new taScene;
    tbRefPtr<taScene> second = new taScene;
    std::vector<taScene*> scenes = listedScenes();
    ASSERT_EQ(scenes.size(), before + 2);
    EXPECT_EQ(scenes[before], first.get());
    EXPECT_EQ(scenes[before + 1], second.get());
    EXPECT_EQ(taScene::getStaticClassType()->size_instance(true), before + 2);
    first = nullptr;
    scenes = listedScenes();
    ASSERT_EQ(scenes.size(), before + 1);
    EXPECT_EQ(scenes.back(), second.get());
}

TEST(taSceneTest, NoSceneMeansAnEmptyList) {
    EXPECT_TRUE(taScene::begin() == taScene::end());
    EXPECT_EQ(*taScene::begin(), nullptr);
}

TEST(taSceneTest, IsANodeOfItsOwnClassType) {
    tbRefPtr<taScene> scene = new taScene;
    EXPECT_EQ(scene->getClassType(), taScene::getStaticClassType());
    EXPECT_TRUE(scene->isOfClassType(tgNode::getStaticClassType()));
    EXPECT_STREQ(taScene::getStaticClassType()->getName(), "taScene");
    EXPECT_GT(scene->getNodeId(), 0);
    EXPECT_NE(scene->getNodeId(), tgNode::getStaticNodeId());
    tbRefPtr<tgNode> child = new tgNode(nullptr);
    EXPECT_EQ(scene->addChild(child, -1, 0xFFFFFFFFu), 1);
    EXPECT_EQ(scene->getNumChildren(), 1);
}

TEST(taSceneTest, ConverterGivesPositionsRelativeToItsOrigin) {
    tbRefPtr<taScene> scene = new taScene;
    taCoordConverter* converter = scene->getCoordConverter();
    ASSERT_NE(converter, nullptr);
    const tbVec3<double> p(1000.0, -250.0, 30.0);
    EXPECT_EQ(converter->fromDatabase(p), p);  // origin 0 by default
    converter->setOrigin(tbVec3<double>(1000.0, 1000.0, 0.0));
    EXPECT_EQ(converter->fromDatabase(p), tbVec3<double>(0.0, -1250.0, 30.0));
    EXPECT_EQ(converter->toDatabase(converter->fromDatabase(p)), p);
}

TEST(taSceneTest, ConverterCanBeReplacedButNotRemoved) {
    tbRefPtr<taScene> scene = new taScene;
    tbRefPtr<taCoordConverter> own = new taCoordConverter;
    scene->setCoordConverter(own);
    EXPECT_EQ(scene->getCoordConverter(), own.get());
    EXPECT_EQ(own->getRef(), 2);
    NotifyCapture capture;
    scene->setCoordConverter(nullptr);
    EXPECT_EQ(scene->getCoordConverter(), own.get());
    EXPECT_EQ(capture.countLevel(tbNotify::LEVEL_WARNING), 1);
    scene = nullptr;
    EXPECT_EQ(own->getRef(), 1);
}

TEST(taSceneTest, CopyIsASceneSharingTheConverter) {
    tbRefPtr<taScene> scene = new taScene;
    scene->setName("world");
    scene->getCoordConverter()->setOrigin(tbVec3<double>(10.0, 20.0, 0.0));
    tbRefPtr<tgNode> child = new tgNode(nullptr);
    scene->addChild(child, -1, 0xFFFFFFFFu);
    const tgu::Options options;
    tbRefPtr<tgNode> copy = scene->makeCopy(options);
    ASSERT_NE(copy.get(), nullptr);
    ASSERT_EQ(copy->getClassType(), taScene::getStaticClassType());
    const taScene* copiedScene = static_cast<const taScene*>(copy.get());
    EXPECT_EQ(copiedScene->getCoordConverter(), scene->getCoordConverter());
    EXPECT_STREQ(copy->getName(), "world");
    EXPECT_EQ(copy->getNumChildren(), 1);
    EXPECT_TRUE(scene->compare(copy, options));

    tbRefPtr<taScene> elsewhere = new taScene;
    elsewhere->setName("world");
    elsewhere->addChild(new tgNode(nullptr), -1, 0xFFFFFFFFu);
    elsewhere->getCoordConverter()->setOrigin(tbVec3<double>(10.0, 20.0, 0.0));
    EXPECT_TRUE(scene->compare(elsewhere, options));
    elsewhere->getCoordConverter()->setOrigin(tbVec3<double>(10.0, 21.0, 0.0));
    EXPECT_FALSE(scene->compare(elsewhere, options));
    EXPECT_FALSE(scene->compare(child, options));
}

}  // namespace
