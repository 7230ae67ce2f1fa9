// The light map's draw passes: the creation pass renders every lobe record of
// a channel into a small square of the frame buffer and copies it into the
// channel's light-map texture; the application pass multiplies that map into
// the channel's image.

#include <GL/gl.h>

#include <cmath>

#include "host/base/tbAlloc.h"
#include "host/base/tbNotify.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"
#include "lightmap/taFrameValue.h"
#include "lightmap/taLightMap.h"

namespace {

// Darkening term of an ambient intensity v (0 night, 1 day).
double darkening(double v) { return v > 0.5 ? 0.0 : ((1.0 - v) * (1.0 - v) - 0.25) * 0.575; }

// The factor the scene is multiplied by where no lobe light falls.
double clearValue(double v) { return (0.5 - 1.2 * darkening(v)) * 2.0; }

// The fog multiplier 1 / c, kept finite where c reaches 0 (near v = 0.013).
double fogMultiplier(double v) {
    constexpr double kSmallestClear = 1.0 / 1024.0;
    double c = clearValue(v);
    if (std::fabs(c) < kSmallestClear) c = c < 0.0 ? -kSmallestClear : kSmallestClear;
    return 1.0 / c;
}

// The edge of the map a drawing area of width x height pixels gets: the
// light map's size when it fits, else the largest power of two that does;
// 0 when not even one texel fits.
unsigned int fittedMapSize(unsigned int wanted, double width, double height) {
    const double room = width < height ? width : height;
    if (room >= double(wanted)) return wanted;
    if (!(room >= 1.0)) return 0;
    unsigned int size = 1;
    while (double(size) * 2.0 <= room) size *= 2u;
    return size;
}

float clamp01(double x) { return x < 0.0 ? 0.0f : (x > 1.0 ? 1.0f : float(x)); }

// The fog element that applies to a channel: the channel's own state 0 first,
// then the context's inherit state. Null when neither holds a fog.
const tdFog::Element* channelFog(const tgChannel* channel, const tdDrawContext* context) {
    if (tdState* state = channel->getState(0)) {
        auto* element = static_cast<const tdFog::Element*>(state->getElement(tdFog::Element::Id));
        if (element && element->fog) return element;
    }
    if (tdState* inherit = context->getInheritState()) {
        auto* element = static_cast<const tdFog::Element*>(inherit->getElement(tdFog::Element::Id));
        if (element && element->fog) return element;
    }
    return nullptr;
}

}  // namespace

float taLightMap::preRenderLobes(const tgChannel* channel, tdDrawContext* context) {
    _channel_data* record = findChannelData(channel);
    const char* name = channel ? channel->getNameOrEmpty() : "";
    if (!record) {
        tbNotify::print(tbNotify::LEVEL_NOTICE, s_classType, "No channel data for channel %s -- ignoring", name);
        return -1.0f;
    }
    if (channel->getSkip()) return -1.0f;
    // The window is not held: it is used only while it still holds the
    // channel (a window that died or gave the channel up may be freed).
    if (!record->window || channel->getWindow() != record->window) return -1.0f;

    double left = 0, right = 1, bottom = 0, top = 1;
    channel->getDrawArea(&left, &right, &bottom, &top);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    record->window->getCoordinates(&x0, &x1, &y0, &y1);
    const double width = (right - left) * double(x1 - x0);
    const double height = (top - bottom) * double(y1 - y0);

    // A channel smaller than the light map's texture gets the largest
    // power-of-two map that fits in it (said once per channel and size), so
    // that it keeps its night and its beams; only a channel too small for
    // any map at all gets none.
    const unsigned int wanted = getTextureSize();
    if (wanted == 0) return -1.0f;  // a map of no texels: nothing to build
    const unsigned int size = fittedMapSize(wanted, width, height);
    if (size == 0) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "Chan %s too small (%d,%d) for lightmap tex size (%d)",
                        name, int(width), int(height), int(wanted));
        return -1.0f;
    }
    if (size == wanted) {
        record->reported_fit_size = 0;  // fits again: a later shrink is said again
    } else if (int(size) != record->reported_fit_size) {
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, s_classType,
                        "Chan %s too small (%d,%d) for lightmap tex size %d, using %d", name, int(width), int(height),
                        int(wanted), int(size));
        record->reported_fit_size = int(size);
    }

    if (int(size) != record->texture_size) {
        tbNotify::print(tbNotify::LEVEL_NOTICE, s_classType, "taLightMap texture size set to %d", int(size));
        record->texture_size = int(size);
        tbUnref(record->texture_bits);
        record->texture_bits = tbAllocRef::malloc(std::size_t(size) * size * 3);
        tbRef(record->texture_bits);
        if (record->texture_bits) {
            creatLightTextureBits(int(size), taLightLobe::FALLOFF_SQUARED,
                                  static_cast<unsigned char*>(record->texture_bits));
            record->texture->setImageLevel(0, record->texture_bits);
            record->texture->setDimensions(int(size), int(size), 0, 0);
        }
    }
    if (!record->texture_bits) return -1.0f;

    // This frame's values must exist; a channel without them skips its pass.
    const unsigned int frame = static_cast<unsigned int>(tgThread::resolveFrameNumber());
    const float* intensity = record->light_intensity.read(nullptr, frame);
    const tbVec3<double>* observerPos = record->observer_pos.read(nullptr, frame);
    if (!intensity || !observerPos) return -1.0f;

    record->origin_x = int(left * double(x1 - x0) + 1.0);
    record->origin_y = int(bottom * double(y1 - y0) + 1.0);
    tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Channel %s drawing area origin is (%d,%d)", name,
                    record->origin_x, record->origin_y);

    tdTransform::ElementModelView savedModelView =
        *static_cast<const tdTransform::ElementModelView*>(context->getElement(tdTransform::ElementModelView::Id));
    tdTransform::ElementProjection savedProjection =
        *static_cast<const tdTransform::ElementProjection*>(context->getElement(tdTransform::ElementProjection::Id));
    context->pushElements(true, true);
    context->setElement(tdTransform::ElementModelView::Id, &savedModelView, false);
    context->setElement(tdTransform::ElementProjection::Id, &savedProjection, false);

    tdTextureBlend::Element blend;
    blend.blend[0] = record->texture_blend.get();
    context->setElement(tdTextureBlend::Element::Id, &blend, false);

    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(record->origin_x, record->origin_y, GLsizei(size), GLsizei(size));

    // Observer-relative world coordinates to OpenGL eye coordinates.
    tbMatrix<double> view = channel->getViewMatrixInverse();
    view[12] = view[13] = view[14] = 0.0;
    view *= channel->getEyeAxesMatrix();
    tdTransform::ElementModelView modelView;
    modelView.matrix = tbMatrix<float>(view);
    context->setElement(tdTransform::ElementModelView::Id, &modelView, false);

    double v = *intensity;
    if (v < 0.0 || v > 1.0) {
        tbNotify::print(tbNotify::LEVEL_TRACE, s_classType,
                        "Light intensity from frame data for channel %s in frame %d is out of range: %f; clamping to "
                        "1.0",
                        name, int(frame), v);
        v = 1.0;
    } else {
        tbNotify::print(tbNotify::LEVEL_TRACE, s_classType,
                        "Light intensity from frame data for channel %s in frame %d: %f", name, int(frame), v);
    }

    if (const tdFog::Element* fogElement = channelFog(channel, context)) {
        tdFog* fog = fogElement->fog;
        record->fade_fog->setType(fog->getType());
        record->fade_fog->setDensity(fog->getDensity());
        float start = 0, end = 0;
        fog->getRange(&start, &end);
        record->fade_fog->setRange(start, end);
        float r = 0, g = 0, b = 0, a = 0;
        fog->getColor(&r, &g, &b, &a);
        record->fade_fog->setColor(r, g, b, a);
        tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Fog for Channel %s: dens @ 30k %f, color (%f,%f,%f,%f)",
                        name, double(fog->getValue(30000.0f)), double(r), double(g), double(b), double(a));
    } else {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "No fog for Channel");
    }

    clearView(true, false, float(clearValue(v)), context);

    tdDepthTest::Element depthTest;
    depthTest.on = false;
    context->setElement(tdDepthTest::Element::Id, &depthTest, false);
    tdLight::Element light;
    light.on = false;
    context->setElement(tdLight::Element::Id, &light, false);
    tdTexture::Element texture;
    texture.on[0] = true;
    texture.texture[0] = nullptr;
    context->setElement(tdTexture::Element::Id, &texture, false);
    tdAlphaBlend::Element additive;
    additive.on = true;
    additive.source = tdAlphaBlend::FACTOR_ONE;
    additive.destination = tdAlphaBlend::FACTOR_ONE;
    context->setElement(tdAlphaBlend::Element::Id, &additive, false);

    record->fade_fog->setDensity(getEyepointFadeDensity());
    record->fade_fog->setColor(0.0f, 0.0f, 0.0f, 1.0f);
    tdFog::Element fade;
    fade.on = true;
    fade.fog = record->fade_fog.get();
    context->setElement(tdFog::Element::Id, &fade, false);

    tdTextureCoordGen::Element texGen;
    texGen.on[0] = texGen.on[1] = texGen.on[2] = true;
    texGen.on[3] = false;
    texGen.generator = record->texture_coord_gen.get();
    context->setElement(tdTextureCoordGen::Element::Id, &texGen, false);

    return float((1.1 - v) * 2.0);
}

void taLightMap::clearView(bool writeColor, bool clearDepth, float value, tdDrawContext* context) {
    glColor4f(value * 0.5f, value * 0.5f, value * 0.5f, 1.0f);
    context->pushElement(tdTransform::ElementModelView::Id, true, true);
    tdTransform::ElementProjection ortho;
    ortho.makeOrthographic(0, 1, 0, 1, 0, 1);
    context->pushElement(tdTransform::ElementProjection::Id, false, true);
    context->setElement(tdTransform::ElementProjection::Id, &ortho, false);
    context->pushElement(tdDepthTest::Element::Id, false, true);
    context->pushElement(tdDepthWrite::Element::Id, false, true);
    tdDepthTest::Element depthTest;
    if (clearDepth) {
        depthTest.on = true;
        depthTest.function = tdDepthTest::FUNCTION_ALWAYS;
        context->setElement(tdDepthTest::Element::Id, &depthTest, false);
        tdDepthWrite::Element depthWrite;
        depthWrite.on = true;
        context->setElement(tdDepthWrite::Element::Id, &depthWrite, false);
    } else {
        depthTest.on = false;
        context->setElement(tdDepthTest::Element::Id, &depthTest, false);
    }
    glColorMask(writeColor, writeColor, writeColor, writeColor);
    glBegin(GL_QUADS);
    glVertex3f(0, 0, -1);
    glVertex3f(1, 0, -1);
    glVertex3f(1, 1, -1);
    glVertex3f(0, 1, -1);
    glEnd();
    context->popElement(tdDepthTest::Element::Id, false);
    context->popElement(tdDepthWrite::Element::Id, false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    context->popElement(tdTransform::ElementModelView::Id, false);
    context->popElement(tdTransform::ElementProjection::Id, false);

    tdTexture::Element texture;
    texture.on[0] = true;
    texture.texture[0] = nullptr;
    context->setElement(tdTexture::Element::Id, &texture, false);
    tdLight::Element light;
    light.on = true;
    context->setElement(tdLight::Element::Id, &light, false);
}

void taLightMap::transformCullRecord(const tgChannel* channel, taLightLobe::CullRecord* record) {
    _channel_data* data = findChannelData(channel);
    if (!data || !record) return;
    const tbVec3<double>* observer = data->observer_pos.read(nullptr, 0);
    if (!observer) return;
    const tbVec3<double> p = *observer;
    for (auto& vertex : record->m_verts) vertex -= p;
    record->m_position -= p;

    const float x = float(record->m_position[0]), y = float(record->m_position[1]), z = float(record->m_position[2]);
    const float heading = float(record->m_orientation[0]);
    const float pitch = float(record->m_orientation[1]);
    const float roll = float(record->m_orientation[2]);
    // The texture-coordinate planes give a vertex (x, y, z) the coordinates
    // (x, z, -y); these steps carry such a point into the lobe's own frame
    // before the lobe's projection: a move by (-x, -z, y), then a turn by
    // -heading about the second axis, by -pitch about the first and by roll
    // about the third, which is the one rotation makeRotate(roll, -pitch,
    // -heading). Made as one matrix and applied in one multiplication.
    tbMatrix<double> rotation;
    rotation.makeRotate(double(roll), -double(pitch), -double(heading));
    const double t[3] = {-double(x), -double(z), double(y)};
    tbMatrix<float> step(rotation);
    for (int c = 0; c < 3; ++c)
        step.m[12 + c] = float(t[0] * rotation.m[c] + t[1] * rotation.m[4 + c] + t[2] * rotation.m[8 + c]);
    record->m_texMatElement.getMatrix(0).preMultiply(step);
}

void taLightMap::postRenderLobes(const tgChannel* channel, tdDrawContext* context) {
    _channel_data* record = findChannelData(channel);
    const char* name = channel ? channel->getNameOrEmpty() : "";
    if (!record) {
        tbNotify::print(tbNotify::LEVEL_NOTICE, s_classType, "No channel data for channel %s -- ignoring", name);
        return;
    }
    // The size this channel's square was drawn at (its texture's size).
    const int size = record->texture_size;
    record->texture->subloadLevel(context, 0, record->origin_x, record->origin_y, 0, 0, size, size, true);
    glPopAttrib();

    const float* read = record->light_intensity.read(nullptr, 0);
    double v = read ? *read : 1.0;
    if (v < 0.0 || v > 1.0) v = 1.0;

    const float transition = getTransitionLightIntensity();
    if (v < transition) {
        const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glLightfv(GL_LIGHT7, GL_DIFFUSE, zero);
        glLightfv(GL_LIGHT7, GL_SPECULAR, zero);
        glLightfv(GL_LIGHT7, GL_POSITION, zero);
        const float a = float((transition - v) * getBrightenScale());
        const GLfloat ambient[4] = {a, a, a, 1.0f};
        glLightfv(GL_LIGHT7, GL_AMBIENT, ambient);
        glEnable(GL_LIGHT7);
    }

    tdState* inherit = context->getInheritState();
    auto* sceneFog = inherit ? static_cast<tdFog::Element*>(inherit->getElement(tdFog::Element::Id)) : nullptr;
    if (sceneFog && sceneFog->fog) {
        tdFog* fog = sceneFog->fog;
        fog->getColor(&record->fog_color[0], &record->fog_color[1], &record->fog_color[2], &record->fog_color[3]);
        const double m = fogMultiplier(v);
        fog->setColor(clamp01(m * record->fog_color[0]), clamp01(m * record->fog_color[1]),
                      clamp01(m * record->fog_color[2]), 1.0f);
        context->setElement(tdFog::Element::Id, sceneFog, false);
        tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Fogmult for channel %s w/curLightIntensity %f is %f", name,
                        v, m);
        if (record->fog) {
            record->fog->setColor(record->fog_color[0], record->fog_color[1], record->fog_color[2],
                                  record->fog_color[3]);
            record->fog->setDensity(fog->getDensity());
            record->fog->setType(fog->getType());
        }
        record->fog_on.store(true, std::memory_order_relaxed);
    } else {
        record->fog_on.store(false, std::memory_order_relaxed);
    }
    context->popElements(false);
}

void taLightMap::renderMap(const tgChannel* channel, tdDrawContext* context) {
    _channel_data* record = findChannelData(channel);
    if (!record) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "No channel data for chan %s -- skipping map render",
                        channel ? channel->getNameOrEmpty() : "");
        return;
    }
    context->pushElements(true, true);

    tdAlphaBlend::Element blend;
    blend.on = true;
    blend.source = tdAlphaBlend::FACTOR_DST_COLOR;
    blend.destination = tdAlphaBlend::FACTOR_SRC_COLOR;
    context->setElement(tdAlphaBlend::Element::Id, &blend, false);
    tdDepthTest::Element depthTest;
    depthTest.on = true;
    depthTest.function = tdDepthTest::FUNCTION_GREATER;
    context->setElement(tdDepthTest::Element::Id, &depthTest, false);
    tdDepthWrite::Element depthWrite;
    depthWrite.on = false;
    context->setElement(tdDepthWrite::Element::Id, &depthWrite, false);
    tdLight::Element light;
    light.on = false;
    context->setElement(tdLight::Element::Id, &light, false);
    tdTexture::Element texture;
    texture.on[0] = true;
    texture.texture[0] = record->texture.get();
    context->setElement(tdTexture::Element::Id, &texture, false);
    tdTextureBlend::Element textureBlend;
    textureBlend.blend[0] = record->texture_blend.get();
    context->setElement(tdTextureBlend::Element::Id, &textureBlend, false);
    tdTransform::ElementProjection ortho;
    ortho.makeOrthographic(0, 1, 0, 1, 0, 1);
    context->setElement(tdTransform::ElementProjection::Id, &ortho, false);

    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, -1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, -1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, -1);
    glTexCoord2f(0, 1);
    glVertex3f(0, 1, -1);
    glEnd();

    glDisable(GL_LIGHT7);

    if (tdState* inherit = context->getInheritState()) {
        auto* sceneFog = static_cast<tdFog::Element*>(inherit->getElement(tdFog::Element::Id));
        if (sceneFog && sceneFog->fog) {
            sceneFog->fog->setColor(record->fog_color[0], record->fog_color[1], record->fog_color[2],
                                    record->fog_color[3]);
            context->setElement(tdFog::Element::Id, sceneFog, false);
        }
    }
    context->popElements(true);
}
