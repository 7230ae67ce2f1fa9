#include "host/scene/tgBox.h"

#include <cmath>
#include <vector>

#include "host/base/tbStatus.h"
#include "host/render/tdTexture.h"
#include "host/scene/tgShapes.h"

tgBox::tgBox() : tgGeometry(nullptr) { rebuild(); }
tgBox::tgBox(tgNode** clones, int index, tgThreadBuffer* buffer) : tgGeometry(clones, index, buffer) {}
tgBox::~tgBox() = default;

tbClassType* tgBox::getStaticClassType() {
    static tbClassType* type = new tbClassType("tgBox", tgGeometry::getStaticClassType(),
                                               tbFunctorR<tbBase*>([]() -> tbBase* { return create(); }), true, true);
    return type;
}
tbClassType* tgBox::getClassType() const { return getStaticClassType(); }

tgBox* tgBox::create() { return new tgBox; }

void tgBox::setCenter(const tbVec3<double>& center) {
    m_center = center;
    rebuild();
}

void tgBox::setSize(const tbVec3<double>& size) {
    m_size = size;
    rebuild();
}

void tgBox::setColor(float r, float g, float b, float a) {
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
    m_color[3] = a;
    rebuild();
}

void tgBox::getColor(float rgba[4]) const {
    for (int i = 0; i < 4; ++i) rgba[i] = m_color[i];
}

void tgBox::setTexture(tdTexture* texture, double repeat, bool across) {
    const bool on = texture && repeat > 0.0 && std::isfinite(repeat);
    setStateTexture(on ? texture : nullptr);
    m_textureRepeat = on ? repeat : 0.0;
    m_textureAcross = on && across;
    rebuild();
}

void tgBox::rebuild() {
    tgShapes::fillBox(this, m_center, m_size, m_color);
    if (!(m_textureRepeat > 0.0) || !getStateTexture()) {
        setTexCoords({});
        return;
    }
    // fillBox makes four corners per face; the face's normal tells which two
    // world axes span it.
    const std::vector<tbVec3<float>>& vertices = getVertices();
    const std::vector<tbVec3<float>>& normals = getNormals();
    std::vector<float> st;
    st.reserve(vertices.size() * 2);
    const int acrossAxis = m_size[0] <= m_size[1] ? 0 : 1;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const tbVec3<float>& n = normals[i];
        const int normalAxis = std::fabs(n[2]) > 0.5f ? 2 : std::fabs(n[1]) > 0.5f ? 1 : 0;
        int sAxis = normalAxis == 0 ? 1 : 0;
        int tAxis = normalAxis == 2 ? 1 : 2;
        double s = vertices[i][sAxis] / m_textureRepeat;
        double t = vertices[i][tAxis] / m_textureRepeat;
        if (m_textureAcross && normalAxis == 2) {
            sAxis = acrossAxis;
            tAxis = 1 - acrossAxis;
            const double half = m_size[sAxis] * 0.5;
            s = half > 0.0 ? (vertices[i][sAxis] - (m_center[sAxis] - half)) / (2.0 * half) : 0.0;
            t = vertices[i][tAxis] / m_textureRepeat;
        }
        st.push_back(float(s));
        st.push_back(float(t));
    }
    setTexCoords(std::move(st));
}

// Clones only draw: they take the arrays through UPDATE_GEOMETRY, not the
// box's own parameters.
tgNode* tgBox::createClone(int index, tgThreadBuffer* buffer) const { return new tgBox(getClones(), index, buffer); }

tgNode* tgBox::makeCopy(const tgu::Options& options) const {
    return tbMakeNew(new tgBox, [&](tgBox* copy) {
        const int result = copy->copyNodeAndGeometryLevels(this, options);
        if (result != TB_SUCCESS) return result;
        copy->m_center = m_center;
        copy->m_size = m_size;
        for (int i = 0; i < 4; ++i) copy->m_color[i] = m_color[i];
        copy->m_textureRepeat = m_textureRepeat;
        copy->m_textureAcross = m_textureAcross;
        copy->m_stateTexture = m_stateTexture;
        return TB_SUCCESS;
    });
}
