#include "host/render/tdFog.h"

#include <algorithm>
#include <cmath>

#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdGL.h"
#include "host/render/Implementation/tdRevision.h"

tdFog::tdFog() : m_revision(tdImpl::nextRevision()) {}

tdFog::~tdFog() = default;

void tdFog::touch() { m_revision.store(tdImpl::nextRevision(), std::memory_order_release); }

void tdFog::setType(int type) {
    if (type != TYPE_LINEAR && type != TYPE_EXP && type != TYPE_EXP2) {
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr, "tdFog::setType: unknown fog type %d ignored", type);
        return;
    }
    m_type = type;
    touch();
}

void tdFog::setDensity(float density) {
    m_density = density;
    touch();
}

void tdFog::setRange(float start, float end) {
    m_start = start;
    m_end = end;
    touch();
}

void tdFog::getRange(float* start, float* end) const {
    if (start) *start = m_start;
    if (end) *end = m_end;
}

void tdFog::setColor(float r, float g, float b, float a) {
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
    m_color[3] = a;
    touch();
}

void tdFog::getColor(float* r, float* g, float* b, float* a) const {
    if (r) *r = m_color[0];
    if (g) *g = m_color[1];
    if (b) *b = m_color[2];
    if (a) *a = m_color[3];
}

void tdFog::copyFrom(const tdFog& other) {
    if (&other == this) return;
    m_type = other.m_type.load(std::memory_order_relaxed);
    m_density = other.m_density.load(std::memory_order_relaxed);
    m_start = other.m_start.load(std::memory_order_relaxed);
    m_end = other.m_end.load(std::memory_order_relaxed);
    for (int i = 0; i < 4; ++i) m_color[i] = other.m_color[i].load(std::memory_order_relaxed);
    touch();
}

float tdFog::getValue(float distance) const {
    double value = 0.0;
    const float start = m_start, end = m_end, density = m_density;
    switch (m_type) {
        case TYPE_LINEAR:
            // An empty range is a wall: no fog before it, all fog from it on.
            if (end == start)
                value = distance >= end ? 1.0 : 0.0;
            else
                value = (double(distance) - start) / (double(end) - start);
            break;
        case TYPE_EXP2: {
            const double x = double(density) * distance;
            value = 1.0 - std::exp(-x * x);
            break;
        }
        default:
            value = 1.0 - std::exp(-double(density) * distance);
            break;
    }
    if (!(value > 0.0)) return 0.0f;  // also catches NaN
    return float(std::min(value, 1.0));
}

void tdFog::apply() const {
    const int type = m_type;
    const GLint mode = type == TYPE_LINEAR ? GL_LINEAR : type == TYPE_EXP2 ? GL_EXP2 : GL_EXP;
    glFogi(GL_FOG_MODE, mode);
    glFogf(GL_FOG_DENSITY, m_density);
    glFogf(GL_FOG_START, m_start);
    glFogf(GL_FOG_END, m_end);
    const GLfloat color[4] = {m_color[0], m_color[1], m_color[2], m_color[3]};
    glFogfv(GL_FOG_COLOR, color);
}

bool tdFog::Element::apply(const Element&, tdElementApply& gl) const {
    // On with no fog object draws without fog.
    const tdFog* active = on ? fog : nullptr;
    const std::uint32_t wanted = active ? active->getRevision() : 0;
    tdImpl::setEnabled(GL_FOG, active != nullptr);
    if (active) active->apply();
    gl.appliedRevision(0) = wanted;
    return true;
}
