/*
 * Keeps a node's matrix and its placement (state vector plus scale) in agreement, whichever of the
 * two is written. The translate and rotate setters edit the state vector, and the state change
 * rebuilds the matrix; scale lies outside the state and rebuilds it directly. A matrix set from
 * outside goes the other way and is decomposed into scale, position and angles, with a flag
 * holding back the rebuild. Copy and compare work level by level through the base classes.
 */
#include "host/app/taTransform.h"

#include <cmath>

#include "host/app/taCoordConverter.h"
#include "host/base/tbStatus.h"

namespace {
// Scales read back from a matrix carry rounding from the rotation rows; a
// value within a few ulps of a nine-digit decimal is taken as that decimal,
// so that a placement copied through its matrix rebuilds bit for bit.
double snapScale(double s) {
    // At this factor the 1e-4 tolerance means 1e-13 in the scale itself. A length of
    // 1.9999999999999998 scales to within about 2e-7 of 2000000000 and becomes exactly 2, while
    // 0.12345678949 is 0.49 away from a whole number and stays as it is.
    const double scaled = s * 1e9;
    const double rounded = std::round(scaled);
    return std::fabs(scaled - rounded) < 1e-4 ? rounded / 1e9 : s;
}
}  // namespace

taTransform::taTransform(tgThreadBuffer* buffer) : tgTransform(buffer) {}
taTransform::taTransform(tgNode** clones, int index, tgThreadBuffer* buffer) : tgTransform(clones, index, buffer) {}
taTransform::~taTransform() = default;

tbClassType* taTransform::getStaticClassType() {
    static tbClassType* type = new tbClassType("taTransform", tgTransform::getStaticClassType(),
                                               tbFunctorR<tbBase*>([]() -> tbBase* { return create(); }), true, true);
    return type;
}
tbClassType* taTransform::getClassType() const { return getStaticClassType(); }
int taTransform::getStaticNodeId() {
    // The static makes registration happen once, on the first call; later calls return the same
    // id.
    static const int id = registerNode(getStaticClassType());
    return id;
}
int taTransform::getNodeId() const { return getStaticNodeId(); }
taTransform* taTransform::create() { return new taTransform(nullptr); }

void taTransform::setTranslate(double x, double y, double z, bool relative) {
    StateVector s = getStateVector();
    if (relative)
        s.position += tbVec3<double>(x, y, z);
    else
        s.position.set(x, y, z);
    setStateVector(s);
}

void taTransform::setRotate(double heading, double pitch, double roll, bool relative) {
    StateVector s = getStateVector();
    if (relative)
        s.orientation += tbVec3<double>(heading, pitch, roll);
    else
        s.orientation.set(heading, pitch, roll);
    setStateVector(s);
}

// Scale is not part of the state vector, so no state change fires here and the matrix has to be
// rebuilt explicitly. Relative factors multiply: a scale of 2 with a relative 3 becomes 6.
void taTransform::setScale(double x, double y, double z, bool relative) {
    if (relative)
        m_scale.set(m_scale[0] * x, m_scale[1] * y, m_scale[2] * z);
    else
        m_scale.set(x, y, z);
    rebuildMatrix();
}

void taTransform::onStateChanged() {
    if (!m_keepMatrix) rebuildMatrix();
}

void taTransform::rebuildMatrix() {
    const StateVector& s = getStateVector();
    tbMatrix<double> m;
    m.makeScale(m_scale[0], m_scale[1], m_scale[2]);
    tbMatrix<double> r;
    r.makeRotate(s.orientation[0], s.orientation[1], s.orientation[2]);
    m.postMultiply(r);
    m.setTranslate(s.position[0], s.position[1], s.position[2]);
    // The base version is called on purpose: the override in this class would decompose the matrix
    // again and write the state from inside a state change.
    tgTransform::setMatrixAffine(m);
}

// The base stores the matrix first, then scale is read as the length of each of the first three
// rows, so a row (0, 2, 0) gives 2. The scale is updated even when position and angles turn out
// unchanged.
void taTransform::setMatrixAffine(const tbMatrix<double>& matrix) {
    tgTransform::setMatrixAffine(matrix);
    // Take the placement over without rebuilding the matrix from it.
    for (int r = 0; r < 3; ++r)
        m_scale[r] = snapScale(tbVec3<double>(matrix(r, 0), matrix(r, 1), matrix(r, 2)).length());
    StateVector s = getStateVector();
    s.position = matrix.getTranslate();
    s.orientation = getHprOfMatrix(matrix);
    if (s != getStateVector()) {
        // The matrix given is kept exactly: onStateChanged does not rebuild it.
        m_keepMatrix = true;
        taPositionable::setStateVector(s);
        // The flag must be lowered again straight after the write, or later translate and rotate
        // calls would change the state and leave the matrix stale.
        m_keepMatrix = false;
    }
}

void taTransform::setStrategy(Strategy* strategy) { taPositionable::setStrategy(strategy); }

void taTransform::setCoordConverter(taCoordConverter* converter) { m_coordConverter = converter; }

tbMatrix<double> taTransform::getWorldMatrix() const {
    // First-parent chain: world = local * parent * grandparent ...
    tbMatrix<double> world = getMatrixAffine();
    // Only parent 0 is followed at each level, so a node shared by several parents reports its
    // placement through the first. Ancestors that return no cull matrix add nothing. A local
    // translation of (1, 0, 0) below a parent translated by (10, 0, 0) gives (11, 0, 0).
    for (const tgNode* p = getParent(0); p; p = p->getParent(0))
        if (const tbMatrix<double>* m = p->getCullMatrix()) world.postMultiply(*m);
    return world;
}

tgNode* taTransform::createClone(int index, tgThreadBuffer* buffer) const {
    return new taTransform(getClones(), index, buffer);
}

void taTransform::syncWithMasterClone(int id, tgNode** nodes) { tgTransform::syncWithMasterClone(id, nodes); }

int taTransform::copyTaTransformLevel(const taTransform* source, const tgu::Options&) {
    if (!source) return TB_FAILURE;
    // The converter is shared with the source, not duplicated, so a later change to it is seen by
    // both transforms.
    if (source != this) setCoordConverter(source->m_coordConverter.get());
    return TB_SUCCESS;
}

// Converters are compared by identity: two separate ones with equal settings count as different,
// and two transforms without one count as equal here.
bool taTransform::compareTaTransformLevel(const taTransform* other, const tgu::Options&) const {
    return other && other->m_coordConverter.get() == m_coordConverter.get();
}

int taTransform::copyTransformLevels(const taTransform* source, const tgu::Options& options) {
    if (!source) return TB_FAILURE;
    if (source == this) return TB_SUCCESS;
    // Each level runs only if the one before succeeded. A failure does not undo the levels already
    // copied.
    int result = copyNodeLevel(source, options);
    if (result == TB_SUCCESS) result = copyTransformLevel(source, options);
    if (result == TB_SUCCESS) result = copyPositionableLevel(source, options);
    if (result == TB_SUCCESS) result = copyTaTransformLevel(source, options);
    return result;
}

bool taTransform::compareTransformLevels(const taTransform* other, const tgu::Options& options) const {
    if (!other) return false;
    if (other == this) return true;
    return compareNodeLevel(other, options) && compareTransformLevel(other, options) &&
           comparePositionableLevel(other, options) && compareTaTransformLevel(other, options);
}

tgNode* taTransform::makeCopy(const tgu::Options& options) const {
    return tbMakeNew(new taTransform(nullptr), [&](taTransform* copy) {
        // With the skip flag set in tbBase's option word, only the converter level is copied and
        // the base levels keep their freshly constructed values.
        return options[tbBase::getOptionIndex()] & tgu::BASE_OPTION_SKIP_BASE_CLASSES
                   ? copy->copyTaTransformLevel(this, options)
                   : copy->copyTransformLevels(this, options);
    });
}

bool taTransform::compare(const tgNode* node, const tgu::Options& options) const {
    // The class types must be identical, not merely related; this check is what makes the
    // static_cast below valid.
    if (!node || node->getClassType() != getClassType()) return false;
    if (node == this) return true;
    const taTransform* other = static_cast<const taTransform*>(node);
    if (options[tbBase::getOptionIndex()] & tgu::BASE_OPTION_SKIP_BASE_CLASSES)
        return compareTaTransformLevel(other, options);
    return compareTransformLevels(other, options);
}
