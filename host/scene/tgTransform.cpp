// Provisional implementation: the matrix and the static flag.
#include "host/scene/tgTransform.h"

tgTransform::tgTransform(tgThreadBuffer* buffer) : tgNode(buffer) {}
tgTransform::tgTransform(tgNode** clones, int index, tgThreadBuffer* buffer) : tgNode(clones, index, buffer) {}
tgTransform::~tgTransform() = default;

tbClassType* tgTransform::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgTransform", tgNode::getStaticClassType(), tbFunctorR<tbBase*>(), false, true);
    return type;
}
tbClassType* tgTransform::getClassType() const { return getStaticClassType(); }

void tgTransform::setMatrixAffine(const tbMatrix<double>& matrix) {
    m_matrix = matrix;
    dirtyBounds();
}
void tgTransform::setStaticEnable(bool enable) { m_static = enable; }
const tgBoundingSphere& tgTransform::getBounds() const { return tgNode::getBounds(); }
tgNode* tgTransform::makeCopy(const tgu::Options& options) const { return tgNode::makeCopy(options); }
bool tgTransform::compare(const tgNode* node, const tgu::Options& options) const {
    return tgNode::compare(node, options);
}
tgNode* tgTransform::createClone(int, tgThreadBuffer*) const { return nullptr; }
void tgTransform::syncWithMasterClone(int id, tgNode** nodes) { tgNode::syncWithMasterClone(id, nodes); }
int tgTransform::copyTransform(const tgTransform*, const tgu::Options&) { return 1; }
bool tgTransform::compareTransform(const tgTransform*, const tgu::Options&) const { return true; }
