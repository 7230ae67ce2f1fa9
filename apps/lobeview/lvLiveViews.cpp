/*
 * Lays each channel's light-map texture and the lobes' footprint lines over the image that the
 * windows' channels have drawn. The application thread calls prepare() to find the modules and
 * reserve a channel bin, show() to choose the views, and update() between frames. update() asks
 * the modules for textures and lines and hands them to Drawing::set(), which keeps copies. The bin
 * later calls Drawing::process() for a channel, which draws from those copies. The two sides share
 * only the lists in Drawing, guarded by its lock. Until prepare() has found a module, show() and
 * update() leave nothing to draw.
 */
#include "apps/lobeview/lvLiveViews.h"

// glActiveTexture: the GL dispatch library exports it.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "apps/lobeview/lvViews.h"
#include "host/app/taModule.h"
#include "host/base/tbLock.h"
#include "host/base/tbStatus.h"
#include "host/base/tbThread.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdTexture.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgServiceMgr.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"

namespace lobeview {
namespace {

// Both names go to the modules as they are and equal the words --view accepts, so a change here
// must be made there too.
constexpr const char* LIGHT_MAP_VIEW = "lightmap";
constexpr const char* FOOTPRINTS_VIEW = "footprints";
// After every bin of the host and the module (the light map's application
// pass is at 100).
constexpr int VIEWS_BIN_ORDER = 1000000;

// The first module in the host's order that has the view wins; null means that none has it.
taModule* moduleWithView(const char* view) {
    for (std::size_t i = 0; i < taModule::getNumModules(); ++i) {
        taModule* module = taModule::getModule(i);
        if (module && module->hasView(view)) return module;
    }
    return nullptr;
}

}  // namespace

// Draws the views in each channel, from what update() left under the lock.
// Plain OpenGL between a push and a pop of all the state it touches, so
// that what the draw context knows of the state stays true.
class LiveViews::Drawing : public tgChannelProxy::BinProcessor {
public:
    // The channel pointer is only a key to compare with. update() stores no entry whose texture
    // name is 0, so process() can use 0 for "no map".
    struct ChannelMap {
        const tgChannel* channel;
        unsigned int texture;  // the map's OpenGL name
    };

    using tgChannelProxy::BinProcessor::process;
    int process(tdDrawContext*, tgChannelProxy::Iterator, tgChannelProxy::Iterator,
                const tgChannel* channel) const override {
        // Held until the drawing ends, so set() cannot replace the lists while they are walked;
        // threads drawing other channels wait here for their turn.
        tbLockGuard guard(m_lock);
        unsigned int map = 0;
        for (const ChannelMap& entry : m_maps)
            if (entry.channel == channel) map = entry.texture;
        // Leaves before any OpenGL call when neither view has something for this channel.
        if (!map && m_lobes.empty()) return TB_SUCCESS;
        int x = 0, y = 0, w = 0, h = 0;
        channel->getViewport(&x, &y, &w, &h);
        if (w <= 0 || h <= 0) return TB_SUCCESS;

        GLint activeUnit = GL_TEXTURE0, units = 1;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // Counts down so that unit 0 is the active one afterwards: the texture matrix pushed below
        // and the map's drawing both belong to unit 0.
        for (GLint unit = units - 1; unit >= 0; --unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
            glDisable(GL_TEXTURE_GEN_Q);
        }
        for (GLenum capability : {GL_LIGHTING, GL_FOG, GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE,
                                  GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL, GL_SAMPLE_COVERAGE,
                                  GL_SAMPLE_ALPHA_TO_COVERAGE, GL_COLOR_LOGIC_OP, GL_LINE_STIPPLE})
            glDisable(capability);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_FALSE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glLineWidth(1.0f);
        // glPushAttrib saves the matrix mode but not the matrices, so the three stacks are pushed
        // and popped by hand.
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();

        // Footprints come first because depth testing is off: what is drawn later covers them, so
        // the map stays readable.
        if (!m_lobes.empty()) drawFootprints(channel);
        if (map) drawMap(map, x, y, w, h);

        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        glActiveTexture(GLenum(activeUnit));
        return TB_SUCCESS;
    }

    // What the next frames draw; application thread.
    void set(const std::vector<ChannelMap>& maps, const std::vector<taModule::ViewLines>& lobes) {
        tbLockGuard guard(m_lock);
        m_maps = maps;
        // One list per lobe, empty ones included, keeps the index equal to the lobe's place, which
        // picks its colour.
        m_lobes.resize(lobes.size());
        for (std::size_t i = 0; i < lobes.size(); ++i) m_lobes[i] = lobes[i].segments;
    }

protected:
    ~Drawing() override = default;

private:
    // The lines in the channel's own projection, in coordinates relative to
    // the eye (a float cannot hold a far world position to the centimetre).
    void drawFootprints(const tgChannel* channel) const {
        tdTransform::ElementProjection projection;
        channel->getProjection(&projection);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection.matrix.data());
        tbMatrix<double> rotation = channel->getViewMatrixInverse();
        // Clearing the translation leaves only the turn into eye axes; the eye's position is
        // subtracted from each point instead.
        rotation[12] = rotation[13] = rotation[14] = 0.0;
        rotation *= tgChannel::getEyeAxesMatrix();
        const tbMatrix<float> modelView(rotation);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelView.data());
        const tbMatrix<double>& eyeToWorld = channel->getViewMatrix();
        const double ex = eyeToWorld[12], ey = eyeToWorld[13], ez = eyeToWorld[14];
        glBegin(GL_LINES);
        for (std::size_t i = 0; i < m_lobes.size(); ++i) {
            const unsigned char* colour = lineColour(i);
            glColor3ub(colour[0], colour[1], colour[2]);
            // Subtracts in double and narrows afterwards. Near 1000000 a float steps by 0.0625, so
            // narrowing first would make the lines jump.
            for (const tbVec3<double>& p : m_lobes[i]) glVertex3f(float(p[0] - ex), float(p[1] - ey), float(p[2] - ez));
        }
        glEnd();
    }

    // The map as a square in the lower-left corner of the channel, a third
    // of its shorter side, on a one-pixel white frame.
    static void drawMap(unsigned int texture, int x, int y, int w, int h) {
        // A 640x480 channel gives 480 / 3 = 160 pixels; very small channels still get 8.
        const int side = std::max(8, std::min(w, h) / 3);
        const int left = x + 4, bottom = y + 4;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // With identity matrices, -1 to 1 fills the viewport, so the viewport alone places the
        // square. For a side of 160 the white one is 162 wide, which leaves one pixel on each
        // edge.
        glViewport(left - 1, bottom - 1, side + 2, side + 2);
        glColor3f(1.0f, 1.0f, 1.0f);
        glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
        glViewport(left, bottom, side, side);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Shows the texels as they are; the default mode would multiply them by the current
        // colour.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(-1.0f, -1.0f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(1.0f, -1.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(1.0f, 1.0f);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(-1.0f, 1.0f);
        glEnd();
    }

    mutable tbLock m_lock;
    std::vector<ChannelMap> m_maps;
    std::vector<std::vector<tbVec3<double>>> m_lobes;
};

LiveViews::LiveViews() = default;

LiveViews::~LiveViews() {
    // The bin outlives this object, so its processor is cleared before m_drawing lets go of the
    // drawing. Without a bin there is nothing to undo.
    if (m_bin >= 0) tgThread::resolveServiceMgr()->getChannelProxy()->setDrawBinProcessor(m_bin, nullptr);
}

void LiveViews::prepare() {
    m_lightMapModule = moduleWithView(LIGHT_MAP_VIEW);
    m_footprintsModule = moduleWithView(FOOTPRINTS_VIEW);
    // A repeated call looks the modules up again but keeps the bin already reserved.
    if (m_bin >= 0 || (!m_lightMapModule && !m_footprintsModule)) return;
    m_drawing = new Drawing;
    m_bin = tgThread::resolveServiceMgr()->getChannelProxy()->reserveBin(
        false, VIEWS_BIN_ORDER, false, "lobeview live views", nullptr, nullptr, nullptr, m_drawing.get(), nullptr,
        nullptr, tbThread::PRIORITY_DEFAULT, -1, tbThread::PRIORITY_DEFAULT, -1);
}

void LiveViews::show(bool lightMap, bool footprints) {
    m_showLightMap = lightMap && m_lightMapModule;
    m_showFootprints = footprints && m_footprintsModule;
}

void LiveViews::update(const std::vector<tgWindow*>& windows) {
    // No module had a view when prepare() ran, or it has not run yet.
    if (!m_drawing) return;
    std::vector<Drawing::ChannelMap> maps;
    std::vector<taModule::ViewLines> lobes;
    if (m_showLightMap)
        for (tgWindow* window : windows)
            for (int c = 0; c < window->getNumChannels(); ++c) {
                // show() raises the flag only with a module found, so the pointer is not tested
                // here.
                const tgChannel* channel = window->getChannel(c);
                // A channel whose map was not built in the last frame shows none.
                const tdTexture* texture = m_lightMapModule->getViewTexture(LIGHT_MAP_VIEW, channel);
                if (texture && texture->getGLName()) maps.push_back({channel, texture->getGLName()});
            }
    if (m_showFootprints) m_footprintsModule->getViewLines(FOOTPRINTS_VIEW, &lobes);
    // Called even with both lists empty: that is how a view switched off disappears from the next
    // frames.
    m_drawing->set(maps, lobes);
}

}  // namespace lobeview
