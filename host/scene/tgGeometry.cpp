#include "host/scene/tgGeometry.h"

#include <algorithm>
#include <mutex>

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include "host/base/tbStatus.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdState.h"
#include "host/render/tdTexture.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgCullRecordFactory.h"
#include "host/scene/tgTraversalCull.h"

namespace {
// The record a geometry files: draws its (clone) geometry.
class GeometryRecord : public tgCullRecord {
public:
    void processDraw(tdDrawContext* context) override {
        if (geometry) geometry->draw(context);
    }
    const tgGeometry* geometry = nullptr;
};
using GeometryRecordFactory = tgCullRecordFactoryDerived<GeometryRecord, tgCullRecordPool<GeometryRecord>>;

GeometryRecordFactory* recordFactory() {
    // Never destroyed (a holder that is never released): records may be in
    // flight while libraries unload.
    static const tbRefPtr<GeometryRecordFactory>* factory =
        new tbRefPtr<GeometryRecordFactory>(new GeometryRecordFactory);
    return factory->get();
}

// Buffer objects of dead geometries, deleted by the next draw in their context
// (a geometry may die when no context is current).
struct Graveyard {
    std::mutex lock;
    std::vector<std::pair<const tdDrawContext*, unsigned int>> buffers;
};
Graveyard& graveyard() {
    static Graveyard* g = new Graveyard;
    return *g;
}
void buryPending(const tdDrawContext* context) {
    Graveyard& g = graveyard();
    std::lock_guard<std::mutex> guard(g.lock);
    if (g.buffers.empty()) return;
    auto keep = g.buffers.begin();
    for (auto it = g.buffers.begin(); it != g.buffers.end(); ++it) {
        if (it->first == context) {
            GLuint name = it->second;
            glDeleteBuffers(1, &name);
        } else {
            *keep++ = *it;
        }
    }
    g.buffers.erase(keep, g.buffers.end());
}
}  // namespace

tgGeometry::tgGeometry(tgThreadBuffer* buffer) : tgGeometryBase(buffer) {}
tgGeometry::tgGeometry(tgNode** clones, int index, tgThreadBuffer* buffer) : tgGeometryBase(clones, index, buffer) {}

tgGeometry::~tgGeometry() {
    if (m_glBuffers.empty()) return;
    Graveyard& g = graveyard();
    std::lock_guard<std::mutex> guard(g.lock);
    for (const GLBuffers& b : m_glBuffers) {
        g.buffers.emplace_back(b.context, b.vertexBuffer);
        g.buffers.emplace_back(b.context, b.indexBuffer);
    }
}

tbClassType* tgGeometry::getStaticClassType() {
    static tbClassType* type = new tbClassType("tgGeometry", tgGeometryBase::getStaticClassType(),
                                               tbFunctorR<tbBase*>([]() -> tbBase* { return create(); }), true, true);
    return type;
}
tbClassType* tgGeometry::getClassType() const { return getStaticClassType(); }
int tgGeometry::getStaticNodeId() {
    static const int id = registerNode(getStaticClassType());
    return id;
}
int tgGeometry::getNodeId() const { return getStaticNodeId(); }
tgGeometry* tgGeometry::create() { return new tgGeometry(nullptr); }

void tgGeometry::touchGeometry() {
    ++m_version;
    appendUpdate(UPDATE_GEOMETRY);
}

void tgGeometry::setVertices(std::vector<tbVec3<float>> vertices) {
    m_vertices = std::move(vertices);
    touchGeometry();
    dirtyBounds();
}
void tgGeometry::setNormals(std::vector<tbVec3<float>> normals) {
    m_normals = std::move(normals);
    touchGeometry();
}
void tgGeometry::setColors(std::vector<float> rgba) {
    m_colors = std::move(rgba);
    touchGeometry();
}
void tgGeometry::setTexCoords(std::vector<float> st) {
    m_texCoords = std::move(st);
    touchGeometry();
}
void tgGeometry::setIndices(std::vector<std::uint32_t> indices) {
    m_indices = std::move(indices);
    touchGeometry();
}
void tgGeometry::setDecalLevel(int level) {
    m_decalLevel = level;
    appendUpdate(UPDATE_STATE);
}
void tgGeometry::setOpacity(float opacity) {
    m_opacity = opacity;
    appendUpdate(UPDATE_STATE);
}

tgBoundingSphere tgGeometry::computeBounds() const {
    tgBoundingSphere b;
    if (!m_vertices.empty()) {
        // Centre of the box around the vertices, radius to the farthest one.
        tbVec3<double> lo(m_vertices[0]), hi(m_vertices[0]);
        for (const tbVec3<float>& v : m_vertices)
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], double(v[i]));
                hi[i] = std::max(hi[i], double(v[i]));
            }
        const tbVec3<double> c = (lo + hi) * 0.5;
        double r2 = 0.0;
        for (const tbVec3<float>& v : m_vertices) r2 = std::max(r2, (tbVec3<double>(v) - c).length2());
        b = tgBoundingSphere(c, std::sqrt(r2));
    }
    b.expandBy(tgGeometryBase::computeBounds());
    return b;
}

tgTraversal::Result tgGeometry::cull(tgTraversalCull* traversal) const {
    if (m_indices.empty() || !(getRenderMask() & traversal->getRenderMask())) return tgTraversal::RESULT_CONTINUE;
    tgChannelBinMgr* manager = traversal->getChannelBinMgr();
    if (!manager) return tgTraversal::RESULT_CONTINUE;
    tdState* state = getState(0);
    const bool transparent = state && state->getTransparent();
    tgChannelBin* bin = manager->getBin(transparent ? tgChannelProxy::BIN_TRANSPARENT : tgChannelProxy::BIN_DEFAULT);
    if (!bin) return tgTraversal::RESULT_CONTINUE;
    GeometryRecord* record = static_cast<GeometryRecord*>(recordFactory()->createRecord(0));
    if (!record) return tgTraversal::RESULT_CONTINUE;
    record->geometry = this;
    record->getModelView() = traversal->getModelView();
    record->setState(state);
    unsigned int flags = 0;
    if (state && state->getSelfLit()) flags |= tgCullRecord::FLAG_SELF_LIT;
    if (traversal->getWorldScales()) flags |= tgCullRecord::FLAG_NORMALIZE;
    record->setFlags(flags);
    record->setDecalLevel(m_decalLevel);
    record->setOpacity(m_opacity);
    bin->insert(record, transparent ? traversal->getEyeDistance(getBounds().center) : 0.0);
    return tgTraversal::RESULT_CONTINUE;
}

void tgGeometry::setStateTexture(tdTexture* texture) {
    tdState* state = getState(0);
    if (!state) {
        if (!texture) return;
        tbRefPtr<tdState> made = new tdState;
        setState(0, made.get());
        state = getState(0);
        if (!state) return;
    }
    m_stateTexture = texture;
    if (texture) {
        tdTexture::Element element;
        element.on[0] = true;
        element.texture[0] = texture;
        state->setElement(tdTexture::Element::Id, &element);
    } else {
        state->setElement(tdTexture::Element::Id, nullptr);
    }
    appendUpdate(UPDATE_STATE);
}

void tgGeometry::draw(tdDrawContext* context) const {
    if (m_vertices.empty() || m_indices.empty()) return;
    buryPending(context);
    GLBuffers* buffers = nullptr;
    for (GLBuffers& b : m_glBuffers)
        if (b.context == context) buffers = &b;
    if (!buffers) {
        GLuint names[2] = {0, 0};
        glGenBuffers(2, names);
        m_glBuffers.push_back(GLBuffers{context, names[0], names[1], 0});
        buffers = &m_glBuffers.back();
    }
    const std::size_t n = m_vertices.size();
    const bool normals = m_normals.size() == n;
    const bool colors = m_colors.size() == n * 4;
    const bool texCoords = m_texCoords.size() == n * 2;
    // One vertex buffer: positions, then normals, colours and coordinates.
    const std::size_t positionBytes = n * sizeof(float) * 3;
    const std::size_t normalOffset = positionBytes;
    const std::size_t colorOffset = normalOffset + (normals ? positionBytes : 0);
    const std::size_t texOffset = colorOffset + (colors ? n * sizeof(float) * 4 : 0);
    const std::size_t totalBytes = texOffset + (texCoords ? n * sizeof(float) * 2 : 0);
    glBindBuffer(GL_ARRAY_BUFFER, buffers->vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers->indexBuffer);
    if (buffers->version != m_version) {
        static_assert(sizeof(tbVec3<float>) == sizeof(float) * 3, "packed vertices");
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(totalBytes), nullptr, GL_STATIC_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(positionBytes), m_vertices.data());
        if (normals)
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(normalOffset), GLsizeiptr(positionBytes), m_normals.data());
        if (colors)
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(colorOffset), GLsizeiptr(n * sizeof(float) * 4), m_colors.data());
        if (texCoords)
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(texOffset), GLsizeiptr(n * sizeof(float) * 2),
                            m_texCoords.data());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_indices.size() * sizeof(std::uint32_t)), m_indices.data(),
                     GL_STATIC_DRAW);
        buffers->version = m_version;
    }
    auto offset = [](std::size_t bytes) { return reinterpret_cast<const void*>(bytes); };
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, offset(0));
    if (normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, offset(normalOffset));
    } else {
        glNormal3f(0.0f, 0.0f, 1.0f);
    }
    if (colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, offset(colorOffset));
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
    } else {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (texCoords) {
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, offset(texOffset));
    }
    glDrawElements(GL_TRIANGLES, GLsizei(m_indices.size()), GL_UNSIGNED_INT, offset(0));
    if (texCoords) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (colors) {
        glDisable(GL_COLOR_MATERIAL);
        glDisableClientState(GL_COLOR_ARRAY);
        // The current colour is undefined after a colour array: leave white.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (normals) glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

tgNode* tgGeometry::createClone(int index, tgThreadBuffer* buffer) const {
    return new tgGeometry(getClones(), index, buffer);
}

void tgGeometry::syncWithMasterClone(int id, tgNode** nodes) {
    const tgGeometry* master = nodes ? static_cast<const tgGeometry*>(nodes[0]) : nullptr;
    if (master && master != this) {
        if (id == UPDATE_GEOMETRY) {
            m_vertices = master->m_vertices;
            m_normals = master->m_normals;
            m_colors = master->m_colors;
            m_texCoords = master->m_texCoords;
            m_indices = master->m_indices;
            ++m_version;
            invalidateBounds();
        } else if (id == UPDATE_STATE) {
            m_decalLevel = master->m_decalLevel;
            m_opacity = master->m_opacity;
        }
    }
    tgGeometryBase::syncWithMasterClone(id, nodes);
}

int tgGeometry::copyGeometryLevel(const tgGeometry* source, const tgu::Options&) {
    if (!source) return TB_FAILURE;
    if (source == this) return TB_SUCCESS;
    setVertices(source->m_vertices);
    setNormals(source->m_normals);
    setColors(source->m_colors);
    setTexCoords(source->m_texCoords);
    setIndices(source->m_indices);
    for (int i = 0; i < source->getNumStates(); ++i) setState(i, source->getState(i));
    setDecalLevel(source->m_decalLevel);
    setOpacity(source->m_opacity);
    return TB_SUCCESS;
}

bool tgGeometry::compareGeometryLevel(const tgGeometry* other, const tgu::Options&) const {
    if (!other) return false;
    if (other == this) return true;
    if (m_vertices != other->m_vertices || m_normals != other->m_normals || m_colors != other->m_colors ||
        m_texCoords != other->m_texCoords || m_indices != other->m_indices)
        return false;
    if (getNumStates() != other->getNumStates()) return false;
    for (int i = 0; i < getNumStates(); ++i)
        if (getState(i) != other->getState(i)) return false;
    return m_decalLevel == other->m_decalLevel && m_opacity == other->m_opacity;
}

int tgGeometry::copyNodeAndGeometryLevels(const tgGeometry* source, const tgu::Options& options) {
    int result = TB_SUCCESS;
    if (!(options[tbBase::getOptionIndex()] & tgu::BASE_OPTION_SKIP_BASE_CLASSES))
        result = copyNodeLevel(source, options);
    return result == TB_SUCCESS ? copyGeometryLevel(source, options) : result;
}

tgNode* tgGeometry::makeCopy(const tgu::Options& options) const {
    return tbMakeNew(new tgGeometry(nullptr),
                     [&](tgGeometry* copy) { return copy->copyNodeAndGeometryLevels(this, options); });
}

bool tgGeometry::compare(const tgNode* node, const tgu::Options& options) const {
    if (!node || node->getClassType() != getClassType()) return false;
    if (node == this) return true;
    const tgGeometry* other = static_cast<const tgGeometry*>(node);
    if (!(options[tbBase::getOptionIndex()] & tgu::BASE_OPTION_SKIP_BASE_CLASSES) && !compareNodeLevel(other, options))
        return false;
    return compareGeometryLevel(other, options);
}
