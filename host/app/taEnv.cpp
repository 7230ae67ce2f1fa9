#include "host/app/taEnv.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "host/app/Implementation/taSkyLight.h"
#include "host/app/taEnvFx.h"
#include "host/app/taEnvLight.h"
#include "host/app/taEnvSun.h"
#include "host/app/taKernel.h"
#include "host/app/taObserver.h"
#include "host/base/tbClassRegistry.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/render/tdFog.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgServiceMgr.h"
#include "host/scene/tgThread.h"

using Registry = tbClassRegistry<taEnv>;

namespace {

double wrapHours(double hours) {
    double wrapped = std::fmod(hours, 24.0);
    if (wrapped < 0.0) wrapped += 24.0;
    return wrapped >= 24.0 ? 0.0 : wrapped;
}

// How far away the horizon's haze is judged, metres.
constexpr double kHorizonDistance = 60000.0;

// The fraction of fog at the visibility distance.
constexpr double kFogAtVisibility = 0.98;

// Stand-in light of an environment without sun or moon: neutral full day from
// straight above, matching the full ambient light the light map assumes when
// it finds no sun or moon.
constexpr double kNeutralElevation = 90.0;

}  // namespace

taEnv::taEnv() {
    m_fog = new tdFog;
    m_inheritState = new tdState;
    if (m_fog) m_fog->setType(tdFog::TYPE_EXP2);
    updateFog();
    updateInheritState();
    registerInstance(getStaticClassType());
}

taEnv::~taEnv() {
    unregisterInstance(getStaticClassType());
    // No channel keeps drawing the fog of an environment that is gone (its
    // state would keep the fog alive).
    for (auto it = tgChannel::begin(); it != tgChannel::end(); ++it) {
        tdState* channelState = (*it)->getState(0);
        const auto* fog =
            channelState ? static_cast<const tdFog::Element*>(channelState->getElement(tdFog::Element::Id)) : nullptr;
        if (fog && fog->fog == m_fog.get()) channelState->setElement(tdFog::Element::Id, nullptr);
    }
    for (tbRefPtr<taEnvFx>& effect : m_effects) {
        effect->setEnv(nullptr);
        effect.reset();
    }
    m_effects.clear();
}

tbClassType* taEnv::getStaticClassType() {
    static tbClassType* type = Registry::createClassType(
        "taEnv", tbBase::getStaticClassType(), []() -> taEnv* { return new taEnv; }, true, false);
    return type;
}

tbClassType* taEnv::getClassType() const { return getStaticClassType(); }

tbBase::ConstIteratorInstanceAdaptor<taEnv> taEnv::begin() { return Registry::begin(getStaticClassType()); }

tbBase::ConstIteratorInstanceAdaptor<taEnv> taEnv::end() { return Registry::end(getStaticClassType()); }

void taEnv::setTimeOfDay(double hours) {
    if (!std::isfinite(hours)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "taEnv %s: time of day %f is not a number of hours -- ignored", getNameOrEmpty(), hours);
        return;
    }
    m_timeOfDay.store(wrapHours(hours), std::memory_order_relaxed);
    updateFog();
}

void taEnv::setVisibility(double metres) {
    if (!(metres > 0.0) || !std::isfinite(metres)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "taEnv %s: visibility %f m is not a positive distance -- ignored", getNameOrEmpty(), metres);
        return;
    }
    m_visibility = metres;
    updateFog();
}

void taEnv::setFogEnable(bool enable) {
    m_fogEnable = enable;
    updateInheritState();
}

tdFog* taEnv::getFog() const { return m_fog.get(); }

float taEnv::getFogDensityForVisibility(double visibility) {
    // Exponential-squared fog covers 1 - exp(-(d z)^2) at distance z; solving
    // for the fraction kFogAtVisibility at z = visibility.
    if (!(visibility > 0.0)) return 0.0f;
    return float(std::sqrt(-std::log(1.0 - kFogAtVisibility)) / visibility);
}

void taEnv::getClearSkyColor(float rgb[3]) const { taSkyLight::skyColor(getSunElevation(), getIlluminance(), rgb); }

void taEnv::getSkyColor(float* r, float* g, float* b, float* a) const {
    float rgb[3];
    getClearSkyColor(rgb);
    if (m_fogEnable && m_fog) {
        // The clear colour shows wherever nothing is drawn, mostly at the
        // horizon beyond the terrain: hazed as the fog hazes the horizon,
        // so that no band of clear sky parts the fogged ground from it.
        float fog[3];
        taSkyLight::fogColor(getSunElevation(), getIlluminance(), fog);
        const float haze = m_fog->getValue(float(kHorizonDistance));
        for (int k = 0; k < 3; ++k) rgb[k] += (fog[k] - rgb[k]) * haze;
    }
    if (r) *r = rgb[0];
    if (g) *g = rgb[1];
    if (b) *b = rgb[2];
    if (a) *a = 1.0f;
}

void taEnv::getFogColor(float* r, float* g, float* b, float* a) const {
    float rgb[3];
    taSkyLight::fogColor(getSunElevation(), getIlluminance(), rgb);
    if (r) *r = rgb[0];
    if (g) *g = rgb[1];
    if (b) *b = rgb[2];
    if (a) *a = 1.0f;
}

double taEnv::getIlluminance() const {
    double lux = 0.0;
    bool anyLight = false;
    for (const taEnvFx* effect : m_effects) {
        if (!effect->isOfClassType(taEnvLight::getStaticClassType())) continue;
        lux += static_cast<const taEnvLight*>(effect)->getIlluminance();
        anyLight = true;
    }
    return anyLight ? lux + taSkyLight::kStarlight : taSkyLight::fullDayIlluminance();
}

double taEnv::getSunElevation() const {
    bool anyLight = false;
    for (const taEnvFx* effect : m_effects) {
        if (effect->isOfClassType(taEnvSun::getStaticClassType()))
            return static_cast<const taEnvSun*>(effect)->getElevation();
        anyLight = anyLight || effect->isOfClassType(taEnvLight::getStaticClassType());
    }
    return anyLight ? -90.0 : kNeutralElevation;
}

int taEnv::addEffect(taEnvFx* effect) {
    if (!effect) return TB_FAILURE;
    if (effect->getEnv() == this) return TB_SUCCESS;
    if (effect->getEnv()) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "taEnv %s: effect %s already belongs to environment %s -- not added", getNameOrEmpty(),
                        effect->getNameOrEmpty(), effect->getEnv()->getNameOrEmpty());
        return TB_FAILURE;
    }
    m_effects.push_back(effect);
    effect->setEnv(this);
    updateFog();
    return TB_SUCCESS;
}

int taEnv::removeEffect(taEnvFx* effect) {
    auto it = std::find(m_effects.begin(), m_effects.end(), effect);
    if (it == m_effects.end()) return TB_FAILURE;
    const tbRefPtr<taEnvFx> held = std::move(*it);  // kept until the effect has left
    m_effects.erase(it);
    effect->setEnv(nullptr);
    updateFog();
    return TB_SUCCESS;
}

taEnvLight* taEnv::getBrightestLight(const taObserver* observer) const {
    taEnvLight* brightest = nullptr;
    float best = 0.0f;
    for (taEnvFx* effect : m_effects) {
        if (!effect->isOfClassType(taEnvLight::getStaticClassType())) continue;
        taEnvLight* light = static_cast<taEnvLight*>(effect);
        const float ambient = light->getAmbientLight(observer);
        if (!brightest || ambient > best) {
            brightest = light;
            best = ambient;
        }
    }
    return brightest;
}

tdState* taEnv::getInheritState() const { return m_inheritState.get(); }

void taEnv::updateFog() const {
    if (!m_fog) return;
    // The colour is set when the model's colour changes, not every frame:
    // every change gives the fog a new revision (which makes every draw
    // context apply it again), and a colour an application gave the fog
    // itself stays until the light changes.
    float rgb[4];
    getFogColor(&rgb[0], &rgb[1], &rgb[2], &rgb[3]);
    if (rgb[0] != m_fogModelColor[0] || rgb[1] != m_fogModelColor[1] || rgb[2] != m_fogModelColor[2]) {
        for (int k = 0; k < 3; ++k) m_fogModelColor[k] = rgb[k];
        m_fog->setColor(rgb[0], rgb[1], rgb[2], 1.0f);
    }
    const float density = getFogDensityForVisibility(m_visibility);
    if (m_fog->getDensity() != density) m_fog->setDensity(density);
}

void taEnv::updateInheritState() {
    if (!m_inheritState) return;
    tdFog::Element fog;
    fog.on = m_fogEnable && m_fog;
    fog.fog = m_fog.get();
    m_inheritState->setElement(tdFog::Element::Id, &fog);
}

taEnvLight* taEnv::getDirectionLight() const {
    taEnvLight* best = nullptr;
    double bestDirect = 0.0, bestLux = 0.0;
    for (taEnvFx* effect : m_effects) {
        if (!effect->isOfClassType(taEnvLight::getStaticClassType())) continue;
        taEnvLight* light = static_cast<taEnvLight*>(effect);
        const double direct = light->getDirectIlluminance();
        const double lux = light->getIlluminance();
        if (!best || direct > bestDirect || (bestDirect == 0.0 && direct == 0.0 && lux > bestLux)) {
            best = light;
            bestDirect = direct;
            bestLux = lux;
        }
    }
    return best;
}

void taEnv::lightValues(float ambient[4], float diffuse[4], float direction[4]) const {
    const taEnvLight* light = getDirectionLight();
    const double lux = getIlluminance();
    // Level ground gets the ground light of the total illuminance: the
    // direction light's direct part through the diffuse term, the rest as
    // sky light through the ambient term.
    const double ground = taSkyLight::groundLight(lux);
    float lightColor[3] = {1.0f, 1.0f, 1.0f};
    float skyColor[3] = {1.0f, 1.0f, 1.0f};
    double directOnGround = 0.0;
    float diffuseLevel = 0.0f;
    tbVec3<float> toLight(0.0f, 0.0f, 1.0f);
    if (light) {
        light->getColor(&lightColor[0], &lightColor[1], &lightColor[2]);
        if (light->isOfClassType(taEnvSun::getStaticClassType())) {
            float tint[3];
            taSkyLight::sunTint(light->getElevation(), tint);
            for (int k = 0; k < 3; ++k) lightColor[k] *= tint[k];
        }
        directOnGround = light->getModelDirectOnGround(lux);
        diffuseLevel = light->getDiffuseLight(nullptr);
        toLight = light->getDirection();
        taSkyLight::skyLightColor(getSunElevation(), skyColor);
    } else {
        // Neutral full day from straight up, in white light.
        directOnGround = ground * taSkyLight::directFraction(kNeutralElevation);
        diffuseLevel = float(directOnGround);
    }
    const float ambientLevel = float(std::max(0.0, ground - directOnGround));
    for (int k = 0; k < 3; ++k) {
        ambient[k] = ambientLevel * skyColor[k];
        diffuse[k] = diffuseLevel * lightColor[k];
        direction[k] = toLight[k];
    }
    ambient[3] = diffuse[3] = 1.0f;
    direction[3] = 0.0f;  // directional light
}

void taEnv::applyLighting() const {
    float ambient[4], diffuse[4], direction[4];
    lightValues(ambient, diffuse, direction);
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glEnable(GL_LIGHT0);
}

void taEnv::getLightValues(float ambient[4], float diffuse[4], float direction[4]) const {
    lightValues(ambient, diffuse, direction);
}

namespace {
void applyEyeLight(const float ambient[4], const float diffuse[4], const float direction[4],
                   const tbMatrix<double>& worldToEye) {
    // A direction is a row vector with w = 0: only the rotation part of the
    // matrix acts on it.
    float eye[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int c = 0; c < 3; ++c)
        eye[c] =
            float(direction[0] * worldToEye(0, c) + direction[1] * worldToEye(1, c) + direction[2] * worldToEye(2, c));
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    // GL_POSITION is taken through the current model-view; give it in eye
    // space under an identity and put the caller's matrix back, so that the
    // draw context's idea of the model-view stays true.
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, eye);
    glPopMatrix();
    glEnable(GL_LIGHT0);
}
}  // namespace

void taEnv::applyLighting(const tbMatrix<double>& worldToEye) const {
    float ambient[4], diffuse[4], direction[4];
    lightValues(ambient, diffuse, direction);
    applyEyeLight(ambient, diffuse, direction, worldToEye);
}

void taEnv::applyLighting(const tgChannel* channel) const {
    if (!channel) {
        applyLighting();
        return;
    }
    tbMatrix<double> worldToEye = channel->getViewMatrixInverse();
    worldToEye.postMultiply(tgChannel::getEyeAxesMatrix());
    applyLighting(worldToEye);
}

void taEnv::applyLightValues(const float ambient[4], const float diffuse[4], const float direction[4],
                             const tgChannel* channel) {
    tbMatrix<double> worldToEye;
    if (channel) {
        worldToEye = channel->getViewMatrixInverse();
        worldToEye.postMultiply(tgChannel::getEyeAxesMatrix());
    }
    applyEyeLight(ambient, diffuse, direction, worldToEye);
}

void taEnv::applyToChannel(tgChannel* channel) const {
    if (!channel) return;
    // The lights may have changed since the last frame (a moon's phase, an
    // effect's rise time): the fog follows them.
    updateFog();
    float r, g, b, a;
    getSkyColor(&r, &g, &b, &a);
    channel->setClearColor(r, g, b, a);
    // The channel draws with its state 0 as the draw context's inherit state,
    // so the scene fog goes there too: the channel's fog is then found in
    // state 0 and in the inherit state alike.
    if (tdState* channelState = channel->getState(0))
        channelState->setElement(tdFog::Element::Id, m_inheritState->getElement(tdFog::Element::Id));
}

taEnv* taEnv::findForObserver(const taObserver* observer) {
    if (!observer) return nullptr;
    for (auto it = observer->begin_attachment(); it != observer->end_attachment(); ++it)
        if ((*it)->isOfClassType(getStaticClassType())) return static_cast<taEnv*>(*it);
    return nullptr;
}

taObserver* taEnv::findObserver(const tgChannel* channel) {
    if (!channel) return nullptr;
    for (auto it = taObserver::begin(); it != taObserver::end(); ++it)
        if ((*it)->hasChannel(channel)) return *it;
    return nullptr;
}

taEnv* taEnv::findForChannel(const tgChannel* channel) { return findForObserver(findObserver(channel)); }

void taEnv::applyToAllChannels() {
    // Per channel, so that a channel listed by two observers takes the
    // environment of the first, as every other service sees it.
    for (auto it = tgChannel::begin(); it != tgChannel::end(); ++it)
        if (const taEnv* env = findForChannel(*it)) env->applyToChannel(*it);
}

taEnv* taEnv::create() { return new taEnv; }
