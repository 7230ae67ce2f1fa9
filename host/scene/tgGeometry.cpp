// Provisional implementation: the arrays and their version.
#include "host/scene/tgGeometry.h"

tgGeometry::tgGeometry(tgThreadBuffer* buffer) : tgNode(buffer) {}
tgGeometry::~tgGeometry() = default;

tbClassType* tgGeometry::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgGeometry", tgNode::getStaticClassType(), tbFunctorR<tbBase*>(), true, true);
    return type;
}
tbClassType* tgGeometry::getClassType() const { return getStaticClassType(); }

void tgGeometry::setVertices(std::vector<tbVec3<float>> vertices) {
    m_vertices = std::move(vertices);
    ++m_version;
    dirtyBounds();
}
void tgGeometry::setNormals(std::vector<tbVec3<float>> normals) {
    m_normals = std::move(normals);
    ++m_version;
}
void tgGeometry::setColors(std::vector<float> rgba) {
    m_colors = std::move(rgba);
    ++m_version;
}
void tgGeometry::setTexCoords(std::vector<float> st) {
    m_texCoords = std::move(st);
    ++m_version;
}
void tgGeometry::setIndices(std::vector<std::uint32_t> indices) {
    m_indices = std::move(indices);
    ++m_version;
}
void tgGeometry::setState(tdState* state) { m_state = state; }
