// Every class an application makes is made the same way, with create(), and
// held in a tbRefPtr: the object comes back unreferenced, of its own class,
// and the holder's release destroys it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/app/taChannel.h"
#include "host/app/taCoordConverter.h"
#include "host/app/taDisExercise.h"
#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/app/taStrategyPath.h"
#include "host/app/taStrategyTether.h"
#include "host/app/taTransform.h"
#include "host/base/tbMemBase.h"
#include "host/render/tdState.h"
#include "host/render/tdTexture.h"
#include "host/scene/tgBox.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgNode.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgTransform.h"
#include "host/scene/tgWindow.h"

namespace {

struct CreateCase {
    const char* className;
    std::function<tbBase*()> create;
};

template <class T>
CreateCase made(const char* name) {
    return {name, [] { return static_cast<tbBase*>(T::create()); }};
}

TEST(taCreate, EveryClassIsMadeWithCreateAndHeldByARefPtr) {
    const CreateCase cases[] = {
        made<taScene>("taScene"),
        made<taTransform>("taTransform"),
        made<taObserver>("taObserver"),
        made<taEnv>("taEnv"),
        made<taEnvSun>("taEnvSun"),
        made<taEnvMoon>("taEnvMoon"),
        made<taEnvCloudLayer>("taEnvCloudLayer"),
        made<taChannel>("taChannel"),
        made<taStrategyPath>("taStrategyPath"),
        made<taStrategyTether>("taStrategyTether"),
        made<taDisExercise>("taDisExercise"),
        made<tgNode>("tgNode"),
        made<tgTransform>("tgTransform"),
        made<tgGeometry>("tgGeometry"),
        made<tgBox>("tgBox"),
        made<tgTerrain>("tgTerrain"),
        made<tgWindow>("tgWindow"),
        made<tgChannel>("tgChannel"),
    };
    for (const CreateCase& c : cases) {
        tbRefPtr<tbBase> object = c.create();
        ASSERT_NE(object.get(), nullptr) << c.className;
        EXPECT_EQ(object->getRef(), 1) << c.className << ": create() hands the object over unreferenced";
        ASSERT_NE(object->getClassType(), nullptr) << c.className;
        EXPECT_EQ(std::string(object->getClassType()->getName()), c.className);
    }
    // The render classes that carry no class type are made the same way.
    tbRefPtr<tdState> state = tdState::create();
    tbRefPtr<tdTexture> texture = tdTexture::create();
    tbRefPtr<taCoordConverter> converter = taCoordConverter::create();
    EXPECT_EQ(state->getRef(), 1);
    EXPECT_EQ(texture->getRef(), 1);
    EXPECT_EQ(converter->getRef(), 1);
}

}  // namespace
