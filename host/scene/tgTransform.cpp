/*
 * Keeps a matrix and a static flag on a master node and carries both to its clones. The setters
 * change the master and queue one shared update id; when the queue runs, syncWithMasterClone pulls
 * the values from slot 0 of the clone array. Copying goes through the same setters, so clones of
 * the target follow a copy too.
 */
#include "host/scene/tgTransform.h"

#include "host/base/tbStatus.h"

tgTransform::tgTransform(tgThreadBuffer* buffer) : tgNode(buffer) {}
tgTransform::tgTransform(tgNode** clones, int index, tgThreadBuffer* buffer) : tgNode(clones, index, buffer) {}
tgTransform::~tgTransform() = default;

tbClassType* tgTransform::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgTransform", tgNode::getStaticClassType(), tbFunctorR<tbBase*>(), false, true);
    return type;
}
tbClassType* tgTransform::getClassType() const { return getStaticClassType(); }
int tgTransform::getStaticNodeId() {
    // The static registers the class once, so later calls return the same id.
    static const int id = registerNode(getStaticClassType());
    return id;
}
int tgTransform::getNodeId() const { return getStaticNodeId(); }

// Unlike setStaticEnable, this does not test for an unchanged value: each call dirties the bounds
// and appends an update.
void tgTransform::setMatrixAffine(const tbMatrix<double>& matrix) {
    m_matrix = matrix;
    dirtyBounds();
    appendUpdate(UPDATE_TRANSFORM_MATRIX);
}

void tgTransform::setStaticEnable(bool enable) {
    if (m_static == enable) return;
    m_static = enable;
    appendUpdate(UPDATE_TRANSFORM_MATRIX);
}

// The base bounds are in the children's frame; the matrix takes them to the parent's.
tgBoundingSphere tgTransform::computeBounds() const { return tgNode::computeBounds().transformed(m_matrix); }

tgNode* tgTransform::createClone(int index, tgThreadBuffer* buffer) const {
    return new tgTransform(getClones(), index, buffer);
}

void tgTransform::syncWithMasterClone(int id, tgNode** nodes) {
    if (id == UPDATE_TRANSFORM_MATRIX) {
        const tgTransform* master = nodes ? static_cast<const tgTransform*>(nodes[0]) : nullptr;
        // The master itself may be passed in, and has nothing to copy.
        if (!master || master == this) return;
        m_matrix = master->m_matrix;
        m_static = master->m_static;
        // The clone keeps bounds of its own, which the new matrix makes stale.
        dirtyBounds();
        return;
    }
    tgNode::syncWithMasterClone(id, nodes);
}

int tgTransform::copyTransformLevel(const tgTransform* source, const tgu::Options&) {
    if (!source) return TB_FAILURE;
    if (source == this) return TB_SUCCESS;
    // The setters are virtual, so an override sees the matrix arrive with the flag off; the
    // source's flag must come last.
    setStaticEnable(false);
    setMatrixAffine(source->m_matrix);
    setStaticEnable(source->m_static);
    return TB_SUCCESS;
}

bool tgTransform::compareTransformLevel(const tgTransform* other, const tgu::Options&) const {
    if (!other) return false;
    return other == this || (m_static == other->m_static && m_matrix == other->m_matrix);
}

tgNode* tgTransform::makeCopy(const tgu::Options& options) const {
    return tbMakeNew(new tgTransform(nullptr), [&](tgTransform* copy) {
        int result = TB_SUCCESS;
        if (!(options[tbBase::getOptionIndex()] & tgu::BASE_OPTION_SKIP_BASE_CLASSES))
            result = copy->copyNodeLevel(this, options);
        return result == TB_SUCCESS ? copy->copyTransformLevel(this, options) : result;
    });
}

bool tgTransform::compare(const tgNode* node, const tgu::Options& options) const {
    // Exact class equality, not mere derivation, is required, which makes the cast below valid.
    if (!node || node->getClassType() != getClassType()) return false;
    if (node == this) return true;
    const tgTransform* other = static_cast<const tgTransform*>(node);
    if (!(options[tbBase::getOptionIndex()] & tgu::BASE_OPTION_SKIP_BASE_CLASSES) && !compareNodeLevel(other, options))
        return false;
    return compareTransformLevel(other, options);
}

tgTransform* tgTransform::create() { return new tgTransform(nullptr); }
