#include "host/scene/tgBox.h"

#include "host/base/tbStatus.h"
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

void tgBox::rebuild() { tgShapes::fillBox(this, m_center, m_size, m_color); }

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
        return TB_SUCCESS;
    });
}
