#include "host/render/tdDrawContext.h"

#include <cstring>

#include "host/base/tbBase.h"
#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdGL.h"
#include "host/render/tdState.h"

namespace {

constexpr int NUM_UNITS = tdTexture::Element::NUM_UNITS;
constexpr std::size_t RESERVED_LEVELS = 16;

// Model-view first: an eye-linear coordinate generation takes the model-view
// in force when its planes are applied. Then the other matrices, then the
// rest in id order.
constexpr int APPLY_ORDER[TD_ELEMENT_COUNT] = {
    TD_ELEMENT_MODEL_VIEW,  TD_ELEMENT_PROJECTION, TD_ELEMENT_TEXTURE_MATRIX,    TD_ELEMENT_ALPHA_BLEND,
    TD_ELEMENT_LIGHT,       TD_ELEMENT_TEXTURE,    TD_ELEMENT_TEXTURE_BLEND,     TD_ELEMENT_DEPTH_TEST,
    TD_ELEMENT_DEPTH_WRITE, TD_ELEMENT_FOG,        TD_ELEMENT_TEXTURE_COORD_GEN, TD_ELEMENT_DECAL,
    TD_ELEMENT_NORMALIZE,   TD_ELEMENT_MULTISAMPLE};

// Kinds a state governs: those a state does not hold fall back to the
// inherit state and the defaults. The others belong to each draw.
constexpr std::uint32_t STATE_KINDS =
    (1u << TD_ELEMENT_ALPHA_BLEND) | (1u << TD_ELEMENT_LIGHT) | (1u << TD_ELEMENT_TEXTURE) |
    (1u << TD_ELEMENT_TEXTURE_BLEND) | (1u << TD_ELEMENT_DEPTH_TEST) | (1u << TD_ELEMENT_DEPTH_WRITE) |
    (1u << TD_ELEMENT_FOG) | (1u << TD_ELEMENT_TEXTURE_COORD_GEN) | (1u << TD_ELEMENT_TEXTURE_MATRIX);

const tdElementSet& defaults() {
    static const tdElementSet values;
    return values;
}

bool validId(int id) { return id >= 0 && id < TD_ELEMENT_COUNT; }

void enable(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

tbClassType* contextClassType() {
    static tbClassType* type = new tbClassType("tdDrawContext", nullptr, tbFunctorR<tbBase*>(), false, false);
    return type;
}

}  // namespace

tdDrawContext::tdDrawContext() {
    // Capacity for the nesting a frame uses, so that pushes never allocate.
    m_levels.reserve(RESERVED_LEVELS);
    m_levels.emplace_back();
    m_singleStack.reserve(RESERVED_LEVELS);
    std::memset(m_appliedValid, 0, sizeof(m_appliedValid));
    std::memset(m_appliedRevision, 0, sizeof(m_appliedRevision));
    std::memset(m_boundTexture, 0, sizeof(m_boundTexture));
}

tdDrawContext::~tdDrawContext() = default;

void tdDrawContext::setElement(int id, const tdElement* element, bool force) {
    if (!validId(id)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(), "tdDrawContext::setElement: unknown kind %d", id);
        return;
    }
    if (element && element->getId() != id) {
        tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(),
                        "tdDrawContext::setElement: element of kind %d given for kind %d, ignored", element->getId(),
                        id);
        return;
    }
    if (element)
        current().set(*element);
    else
        resetKind(current(), id);
    applyKind(id, force);
}

void tdDrawContext::resetKind(tdElementSet& set, int id) const {
    set.resetKind(id);
    if (id == TD_ELEMENT_MULTISAMPLE) set.multiSample.multisample = m_multisampleDefault;
}

void tdDrawContext::setMultisampleDefault(bool on) {
    m_multisampleDefault = on;
    m_levels.front().multiSample.multisample = on;
}

const tdElement* tdDrawContext::getElement(int id) const { return current().get(id); }

void tdDrawContext::pushElements(bool reset, bool) {
    if (m_levels.size() == m_levels.capacity())
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, contextClassType(),
                        "tdDrawContext::pushElements: %zu levels deep; element pointers of outer levels move",
                        m_levels.size());
    m_levels.emplace_back();
    if (!reset) {
        m_levels.back() = m_levels[m_levels.size() - 2];
        return;
    }
    // The new level is default-constructed (with this context's multisample
    // default): apply what differs.
    m_levels.back().multiSample.multisample = m_multisampleDefault;
    applyAll(false);
}

void tdDrawContext::popElements(bool force) {
    if (m_levels.size() <= 1) {
        tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(),
                        "tdDrawContext::popElements: no matching pushElements, nothing restored");
        return;
    }
    m_levels.pop_back();
    applyAll(force);
}

void tdDrawContext::pushElement(int id, bool reset, bool) {
    if (!validId(id)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(), "tdDrawContext::pushElement: unknown kind %d", id);
        return;
    }
    m_singleStack.emplace_back();
    SingleSave& save = m_singleStack.back();
    save.id = id;
    save.values.copyKind(id, current());
    if (reset) {
        resetKind(current(), id);
        applyKind(id, false);
    }
}

void tdDrawContext::popElement(int id, bool force) {
    for (std::size_t i = m_singleStack.size(); i-- > 0;) {
        if (m_singleStack[i].id != id) continue;
        current().copyKind(id, m_singleStack[i].values);
        m_singleStack.erase(m_singleStack.begin() + std::ptrdiff_t(i));
        applyKind(id, force);
        return;
    }
    tbNotify::print(tbNotify::LEVEL_WARNING, contextClassType(),
                    "tdDrawContext::popElement: no matching pushElement for kind %d, nothing restored", id);
}

void tdDrawContext::setState(const tdState* state) {
    // The values are taken under each state's lock (the application thread
    // may change a state meanwhile), one state at a time, and applied after.
    std::uint32_t taken = 0;
    if (state) {
        state->lockElements();
        for (int id : APPLY_ORDER) {
            const tdElement* element = state->getElement(id);
            if (!element) continue;
            current().set(*element);
            taken |= 1u << id;
        }
        state->unlockElements();
    }
    const std::uint32_t inherited = STATE_KINDS & ~taken;
    if (inherited) {
        if (m_inheritState) m_inheritState->lockElements();
        for (int id : APPLY_ORDER) {
            if (!((inherited >> id) & 1u)) continue;
            const tdElement* element = m_inheritState ? m_inheritState->getElement(id) : nullptr;
            current().set(element ? *element : *defaults().get(id));
        }
        if (m_inheritState) m_inheritState->unlockElements();
    }
    for (int id : APPLY_ORDER)
        if (((taken | inherited) >> id) & 1u) applyKind(id, false);
}

void tdDrawContext::resync() {
    std::memset(m_appliedValid, 0, sizeof(m_appliedValid));
    m_activeUnit = -1;
    setActiveUnit(0);
    glMatrixMode(GL_MODELVIEW);
    applyAll(true);
}

void tdDrawContext::restoreTextureBinding() {
    setActiveUnit(0);
    glBindTexture(GL_TEXTURE_2D, m_boundTexture[0]);
}

void tdDrawContext::setActiveUnit(int unit) {
    if (unit == m_activeUnit) return;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    m_activeUnit = unit;
}

void tdDrawContext::applyAll(bool force) {
    for (int id : APPLY_ORDER) applyKind(id, force);
}

void tdDrawContext::applyKind(int id, bool force) {
    const tdElementSet& c = current();
    tdElementSet& a = m_applied;
    const bool known = m_appliedValid[id] && !force;
    std::uint32_t* revision = m_appliedRevision[id];

    switch (id) {
        case TD_ELEMENT_ALPHA_BLEND:
            if (known && c.alphaBlend == a.alphaBlend) return;
            enable(GL_BLEND, c.alphaBlend.on);
            if (c.alphaBlend.on)
                glBlendFunc(tdImpl::blendFactorToGL(c.alphaBlend.source),
                            tdImpl::blendFactorToGL(c.alphaBlend.destination));
            a.alphaBlend = c.alphaBlend;
            break;

        case TD_ELEMENT_LIGHT:
            if (known && c.light == a.light) return;
            // GL_LIGHTING only: the lights themselves (GL_LIGHT7 is the module's)
            // are not the context's.
            enable(GL_LIGHTING, c.light.on);
            a.light = c.light;
            break;

        case TD_ELEMENT_TEXTURE: {
            bool changed = false;
            for (int unit = 0; unit < NUM_UNITS; ++unit) {
                // On with no texture draws untextured, like off.
                tdTexture* texture = c.texture.on[unit] ? c.texture.texture[unit] : nullptr;
                const std::uint32_t wanted = texture ? texture->getRevision() : 0;
                if (known && c.texture.on[unit] == a.texture.on[unit] &&
                    c.texture.texture[unit] == a.texture.texture[unit] && revision[unit] == wanted)
                    continue;
                setActiveUnit(unit);
                if (texture) {
                    texture->bind();
                    m_boundTexture[unit] = texture->getGLName();
                    glEnable(GL_TEXTURE_2D);
                } else {
                    glDisable(GL_TEXTURE_2D);
                }
                a.texture.on[unit] = c.texture.on[unit];
                a.texture.texture[unit] = c.texture.texture[unit];
                revision[unit] = wanted;
                changed = true;
            }
            setActiveUnit(0);
            m_appliedValid[id] = true;
            if (changed) ++m_applyCount;
            return;
        }

        case TD_ELEMENT_TEXTURE_BLEND: {
            bool changed = false;
            for (int unit = 0; unit < NUM_UNITS; ++unit) {
                const tdTextureBlend* blend = c.textureBlend.blend[unit];
                const std::uint32_t wanted = blend ? blend->getRevision() : 0;
                if (known && blend == a.textureBlend.blend[unit] && revision[unit] == wanted) continue;
                setActiveUnit(unit);
                if (blend)
                    blend->apply();
                else
                    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                a.textureBlend.blend[unit] = c.textureBlend.blend[unit];
                revision[unit] = wanted;
                changed = true;
            }
            setActiveUnit(0);
            m_appliedValid[id] = true;
            if (changed) ++m_applyCount;
            return;
        }

        case TD_ELEMENT_DEPTH_TEST:
            if (known && c.depthTest == a.depthTest) return;
            enable(GL_DEPTH_TEST, c.depthTest.on);
            if (c.depthTest.on) glDepthFunc(tdImpl::depthFunctionToGL(c.depthTest.function));
            a.depthTest = c.depthTest;
            break;

        case TD_ELEMENT_DEPTH_WRITE:
            if (known && c.depthWrite == a.depthWrite) return;
            glDepthMask(c.depthWrite.on ? GL_TRUE : GL_FALSE);
            a.depthWrite = c.depthWrite;
            break;

        case TD_ELEMENT_FOG: {
            // On with no fog object draws without fog.
            const tdFog* fog = c.fog.on ? c.fog.fog : nullptr;
            const std::uint32_t wanted = fog ? fog->getRevision() : 0;
            if (known && c.fog == a.fog && revision[0] == wanted) return;
            enable(GL_FOG, fog != nullptr);
            if (fog) fog->apply();
            a.fog = c.fog;
            revision[0] = wanted;
            break;
        }

        case TD_ELEMENT_TEXTURE_COORD_GEN: {
            static const GLenum generators[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                                                 GL_TEXTURE_GEN_Q};
            const tdTextureCoordGen* generator = c.textureCoordGen.generator;
            const std::uint32_t wanted = generator ? generator->getRevision() : 0;
            if (known && c.textureCoordGen == a.textureCoordGen && revision[0] == wanted) return;
            // Coordinate generation is unit 0's, which is active between calls.
            if (generator) generator->apply();
            for (int i = 0; i < 4; ++i) enable(generators[i], generator && c.textureCoordGen.on[i]);
            a.textureCoordGen = c.textureCoordGen;
            revision[0] = wanted;
            break;
        }

        case TD_ELEMENT_MODEL_VIEW:
            if (known && c.modelView == a.modelView) return;
            // The model-view mode is selected between calls.
            glLoadMatrixf(c.modelView.matrix.data());
            a.modelView = c.modelView;
            break;

        case TD_ELEMENT_PROJECTION:
            if (known && c.projection == a.projection) return;
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(c.projection.matrix.data());
            glMatrixMode(GL_MODELVIEW);
            a.projection = c.projection;
            break;

        case TD_ELEMENT_TEXTURE_MATRIX:
            if (known && c.textureMatrix == a.textureMatrix) return;
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(c.textureMatrix.matrix.data());
            glMatrixMode(GL_MODELVIEW);
            a.textureMatrix = c.textureMatrix;
            break;

        case TD_ELEMENT_DECAL:
            if (known && c.decal == a.decal) return;
            enable(GL_POLYGON_OFFSET_FILL, c.decal.on);
            if (c.decal.on) glPolygonOffset(c.decal.factor, c.decal.units);
            a.decal = c.decal;
            break;

        case TD_ELEMENT_NORMALIZE:
            if (known && c.normalize == a.normalize) return;
            enable(GL_NORMALIZE, c.normalize.on);
            a.normalize = c.normalize;
            break;

        case TD_ELEMENT_MULTISAMPLE:
            if (known && c.multiSample == a.multiSample) return;
            enable(GL_MULTISAMPLE, c.multiSample.multisample);
            enable(GL_SAMPLE_COVERAGE, c.multiSample.sampleCoverage);
            if (c.multiSample.sampleCoverage)
                glSampleCoverage(c.multiSample.coverage, c.multiSample.invert ? GL_TRUE : GL_FALSE);
            a.multiSample = c.multiSample;
            break;

        default:
            return;
    }
    m_appliedValid[id] = true;
    ++m_applyCount;
}
