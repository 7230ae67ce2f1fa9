// The creation pass draws its records in batches that share a texture. The
// records' own processDraw is the reference: the same records drawn both ways
// give the same light map (within one step of 255 per texel), the same image,
// the same messages and statistics, and leave OpenGL and the draw context as
// the reference leaves them for the scene drawn after it.
#include <gtest/gtest.h>

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/app/taEnv.h"
#include "host/app/taIsectorService.h"
#include "host/app/taObserver.h"
#include "host/app/taPositionable.h"
#include "host/base/tbStat.h"
#include "host/base/tbStatus.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdImage.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdTexture.h"
#include "host/render/tdTextureCoordGen.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgThread.h"
#include "lightmap/Implementation/taLightMapBatch.h"
#include "lightmap/taLightMap.h"
#include "support/LightSceneFixture.h"
#include "support/NotifyCapture.h"
#include "support/PNGFiles.h"

namespace {

// What the scene's first record finds when it is drawn, right after the
// creation pass: the OpenGL state the pass may have touched and the draw
// context's values of the kinds it sets.
struct StateSeen {
    bool sampled = false;
    float color[4] = {};
    float texCoord[4] = {};
    GLint arrayBuffer = -1, elementBuffer = -1, textureBinding = -1, activeTexture = -1, clientActiveTexture = -1,
          matrixMode = -1;
    bool vertexArray = true, colorArray = true, texCoordArray = true, texGenS = true;
    float textureMatrix[16] = {};
    tdTransform::ElementTexture contextTextureMatrix;
    tdTexture::Element contextTexture;
    tdTextureCoordGen::Element contextGeneration;
};

class StateWatcher : public tdDebug {
public:
    void onDraw(tdDrawContext* context, const tdState*) override {
        if (seen.sampled) return;
        seen.sampled = true;
        glGetFloatv(GL_CURRENT_COLOR, seen.color);
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, seen.texCoord);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &seen.arrayBuffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &seen.elementBuffer);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &seen.textureBinding);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &seen.activeTexture);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &seen.clientActiveTexture);
        glGetIntegerv(GL_MATRIX_MODE, &seen.matrixMode);
        seen.vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
        seen.colorArray = glIsEnabled(GL_COLOR_ARRAY);
        seen.texCoordArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        seen.texGenS = glIsEnabled(GL_TEXTURE_GEN_S);
        glGetFloatv(GL_TEXTURE_MATRIX, seen.textureMatrix);
        seen.contextTextureMatrix =
            *static_cast<const tdTransform::ElementTexture*>(context->getElement(tdTransform::ElementTexture::Id));
        seen.contextTexture = *static_cast<const tdTexture::Element*>(context->getElement(tdTexture::Element::Id));
        seen.contextGeneration =
            *static_cast<const tdTextureCoordGen::Element*>(context->getElement(tdTextureCoordGen::Element::Id));
    }
    StateSeen seen;
};

// What one draw of the channel gave.
struct DrawResult {
    std::vector<unsigned char> map;
    tdImage image;
    StateSeen state;
    std::vector<NotifyCapture::Message> messages;
    unsigned long long builds = 0;
};

class LightMapBatchGL : public LightSceneFixture {
protected:
    void TearDown() override {
        if (window()) window()->getDrawContext()->setDebug(nullptr);
        taLightMapBatch::setEnabled(true);
        LightSceneFixture::TearDown();
    }
    tgChannelBin* createBin() { return m_channel->getChannelBinMgr()->getBin(taLightMap::getMapCreateBinID()); }

    // A scene of lobes that draw with five textures, filed in an order that
    // interleaves them, in five colours, some overlapping, some slanted.
    void addLobes() {
        const std::string file = pngfiles::testFolder() + "/beam.png";
        std::string error;
        ASSERT_TRUE(tdu::writePNG(file.c_str(), pngfiles::gradient(32, 32, 3), error)) << error;
        static const taLightLobe::Falloff falloffs[3] = {taLightLobe::FALLOFF_LINEAR, taLightLobe::FALLOFF_SQUARED,
                                                         taLightLobe::FALLOFF_CUBIC};
        static const float colours[5][3] = {{1, 1, 1}, {1, 0.6f, 0.2f}, {0.3f, 0.5f, 1}, {1, 0, 0}, {0.2f, 1, 0.4f}};
        for (int i = 0; i < 25; ++i) {
            const double x = -40.0 + 20.0 * (i % 5), y = -40.0 + 20.0 * (i / 5);
            taLightLobe* lobe =
                addLobe("beam", x, y, 15.0 + 2.0 * (i % 7), 17.0 * i, i % 4 ? -90.0 + 9.0 * (i % 3) : -55.0, 0);
            lobe->setSpreadAngle(30.0f + 4.0f * float(i % 6));
            lobe->setFadeRange(60.0f);
            lobe->setBrightness(0.5f + 0.1f * float(i % 5));
            lobe->setColor(colours[i % 5][0], colours[i % 5][1], colours[i % 5][2]);
            if (i % 6 == 5) {
                ASSERT_EQ(lobe->setTextureFile(file.c_str()), TB_SUCCESS);
            } else {
                lobe->setFalloff(falloffs[i % 3]);
                lobe->setTextureSize(i % 2 ? 64 : 128);
            }
        }
    }

    // The stages of one frame up to the cull, as the host's frame loop runs them.
    void prepareFrame() {
        const int number = ++m_frame;
        tgThread::setFrameNumber(number);
        taPositionable::stepAll(1.0 / 60.0);
        taObserver::updateAllChannels();
        taEnv::applyToAllChannels();
        taIsectorService::frameBeginAll();
        taLightMap::instance()->update(number);
        tgCloneGraph::instance()->process();
        m_channel->cull();
    }
    void finishFrame() {
        m_channel->recycle();
        window()->swapBuffers();
    }

    void snapshotRecords() {
        m_snapshot.clear();
        for (tgCullRecord* record : *createBin()) m_snapshot.push_back(*static_cast<taLightLobe::CullRecord*>(record));
    }
    // The records as culled again: the pass made them observer-relative.
    void restoreRecords() {
        std::size_t i = 0;
        for (tgCullRecord* record : *createBin()) *static_cast<taLightLobe::CullRecord*>(record) = m_snapshot[i++];
    }

    std::vector<unsigned char> readMap() {
        tdTexture* texture = taLightMap::instance()->getMapTexture(m_channel.get());
        std::vector<unsigned char> texels(std::size_t(texture->getWidth()) * std::size_t(texture->getHeight()) * 3);
        glBindTexture(GL_TEXTURE_2D, texture->getGLName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        window()->getDrawContext()->restoreTextureBinding();
        return texels;
    }

    static unsigned long long buildCount() {
        std::vector<tbStat::Row> rows;
        tbStat::getStatistics(taLightLobeControl::instance(), rows);
        for (const auto& row : rows)
            if (row.name == "STATISTIC_BUILD_MAP_TIME") return row.summary.count;
        return 0;
    }

    // Draws the channel with the records as culled, one way or the other.
    DrawResult drawChannel(bool batched) {
        DrawResult result;
        restoreRecords();
        taLightMapBatch::setEnabled(batched);
        StateWatcher watcher;
        tdDrawContext* context = window()->getDrawContext();
        context->setDebug(&watcher);
        const unsigned long long before = buildCount();
        {
            NotifyCapture capture(0);
            window()->makeCurrent();
            m_channel->draw(context);
            // The build time differs from draw to draw; everything else must not.
            for (const auto& message : capture.messages())
                if (message.text.rfind("Took ", 0) != 0) result.messages.push_back(message);
        }
        context->setDebug(nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        result.builds = buildCount() - before;
        result.state = watcher.seen;
        result.map = readMap();
        result.image = readImage();
        return result;
    }

    int m_frame = 0;
    std::vector<taLightLobe::CullRecord> m_snapshot;
};

TEST_F(LightMapBatchGL, TheBatchesDrawTheMapTheRecordsDrawThemselves) {
    addLobes();
    configure();
    for (int i = 0; i < 6; ++i) {
        prepareFrame();
        window()->makeCurrent();
        m_channel->draw(window()->getDrawContext());
        finishFrame();
    }
    prepareFrame();
    ASSERT_EQ(createBin()->size(), 25u);
    snapshotRecords();
    const DrawResult reference = drawChannel(false);
    const DrawResult batched = drawChannel(true);
    taLightMap::_channel_data* data = taLightMap::instance()->findChannelData(m_channel.get());
    ASSERT_NE(data->batch, nullptr);
    // One draw per texture: five of law and size, and the file's.
    const int textures = data->batch->getLastDrawCalls();
    finishFrame();

    // The map: lit, and the same texel for texel within one step.
    ASSERT_EQ(batched.map.size(), reference.map.size());
    int largest = 0, lit = 0;
    for (std::size_t t = 0; t < reference.map.size(); ++t) {
        const int difference = std::abs(int(batched.map[t]) - int(reference.map[t]));
        if (difference > largest) largest = difference;
        if (reference.map[t] > 40) ++lit;
    }
    EXPECT_LE(largest, 1);
    EXPECT_GT(lit, int(reference.map.size() / 20)) << "the lobes light too little of the map to tell";
    EXPECT_EQ(textures, 6);

    // The image drawn with the map.
    int largestPixel = 0;
    for (int row = 0; row < HEIGHT; ++row)
        for (int column = 0; column < WIDTH * 3; ++column)
            largestPixel = std::max(
                largestPixel, std::abs(int(batched.image.row(row)[column]) - int(reference.image.row(row)[column])));
    EXPECT_LE(largestPixel, 1);
    if (largest > 1 || largestPixel > 1) {
        saveImage(reference.image, "reference");
        saveImage(batched.image, "batched");
    }

    // Reports and statistics.
    ASSERT_EQ(batched.messages.size(), reference.messages.size());
    for (std::size_t m = 0; m < reference.messages.size(); ++m) {
        EXPECT_EQ(batched.messages[m].level, reference.messages[m].level);
        EXPECT_EQ(batched.messages[m].text, reference.messages[m].text);
    }
    EXPECT_EQ(reference.builds, 1u);
    EXPECT_EQ(batched.builds, 1u);

    // What the scene drawn after the pass finds.
    const StateSeen& a = batched.state;
    const StateSeen& b = reference.state;
    ASSERT_TRUE(a.sampled && b.sampled) << "no scene record was drawn after the pass";
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(a.color[i], b.color[i]) << "current colour " << i;
        EXPECT_FLOAT_EQ(a.texCoord[i], b.texCoord[i]) << "current texture coordinate " << i;
    }
    EXPECT_EQ(a.arrayBuffer, b.arrayBuffer);
    EXPECT_EQ(a.elementBuffer, b.elementBuffer);
    EXPECT_EQ(a.textureBinding, b.textureBinding);
    EXPECT_EQ(a.activeTexture, b.activeTexture);
    EXPECT_EQ(a.clientActiveTexture, b.clientActiveTexture);
    EXPECT_EQ(a.matrixMode, b.matrixMode);
    EXPECT_EQ(a.vertexArray, b.vertexArray);
    EXPECT_EQ(a.colorArray, b.colorArray);
    EXPECT_EQ(a.texCoordArray, b.texCoordArray);
    EXPECT_EQ(a.texGenS, b.texGenS);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.textureMatrix[i], b.textureMatrix[i]) << "texture matrix " << i;
    EXPECT_TRUE(a.contextTextureMatrix == b.contextTextureMatrix);
    EXPECT_TRUE(a.contextTexture == b.contextTexture);
    EXPECT_TRUE(a.contextGeneration == b.contextGeneration);
}

}  // namespace
