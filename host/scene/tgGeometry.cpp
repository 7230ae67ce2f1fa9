/*
 * Turns an application's mesh arrays into OpenGL draws across the application, cull and draw
 * stages. Setters change the master's arrays and queue an update; at the sync point the clone
 * takes a reference to the same arrays, and from then on the next change goes to a fresh copy.
 * Culling files a record holding those arrays, the state and its texture, so the draw stage needs
 * nothing from the node. The first draw on a pipe uploads the arrays to buffers that later draws
 * reuse, and buffers whose arrays die without that pipe current wait in a per-pipe list for a
 * later draw to delete them.
 */
#include "host/scene/tgGeometry.h"

#include <algorithm>
#include <mutex>

#ifndef GL_GLEXT_PROTOTYPES
// Must be defined before the GL headers, which otherwise declare no prototypes for the buffer
// functions called below.
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include "host/base/tbStatus.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdGLContext.h"
#include "host/render/tdState.h"
#include "host/render/tdTexture.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgCullRecordFactory.h"
#include "host/scene/tgTraversalCull.h"

namespace {
// The record a geometry files: draws the arrays it names, which it holds
// (with the state) until it is recycled, so a frame in flight draws what was
// culled whatever the application changes meanwhile.
class GeometryRecord : public tgCullRecord {
public:
    void processDraw(tdDrawContext*) override {
        // The reference is null after recycle, so a record draws nothing until cull fills it
        // again.
        if (arrays) arrays->draw();
    }
    // Drops the references before the base recycles the record. This can be the last reference to
    // the arrays, in which case their destructor runs here, on the calling thread.
    void recycle() override {
        arrays.reset();
        heldState.reset();
        heldTexture.reset();
        tgCullRecord::recycle();
    }
    tbRefPtr<tgGeometryArrays> arrays;
    tbRefPtr<tdState> heldState;
    tbRefPtr<tdTexture> heldTexture;  // the state's texture (setStateTexture)
};
using GeometryRecordFactory = tgCullRecordFactoryDerived<GeometryRecord, tgCullRecordPool<GeometryRecord>>;

GeometryRecordFactory* recordFactory() {
    // Never destroyed (a holder that is never released): records may be in
    // flight while libraries unload.
    static const tbRefPtr<GeometryRecordFactory>* factory =
        new tbRefPtr<GeometryRecordFactory>(new GeometryRecordFactory);
    return factory->get();
}

// Buffer objects of arrays that died on a thread without a context of their
// pipe current: deleted by the next draw on a thread with one (the contexts
// of a pipe share one group, so any of them may delete them).
struct Graveyard {
    std::mutex lock;
    std::vector<unsigned int> buffers;
    // Tells a draw without locking whether names are waiting. It is written only under the lock,
    // together with the list.
    std::atomic<bool> pending{false};
};
// The pipe indexes the array unchecked, so callers pass 0 to MAX_PIPES - 1; draw rejects a
// negative pipe first.
Graveyard& graveyard(int pipe) {
    static Graveyard* g = new Graveyard[tdGLContext::MAX_PIPES];  // never destroyed: arrays may die at exit
    return g[pipe];
}
// Needs a context of the given pipe current, since the names mean nothing in another share group.
// The common case, with nothing waiting, costs one atomic load and no lock.
void buryPending(int pipe) {
    Graveyard& g = graveyard(pipe);
    if (!g.pending.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(g.lock);
    if (!g.buffers.empty()) glDeleteBuffers(GLsizei(g.buffers.size()), g.buffers.data());
    g.buffers.clear();
    g.pending.store(false, std::memory_order_release);
}
}  // namespace

// ---- tgGeometryArrays --------------------------------------------------------

tgGeometryArrays::tgGeometryArrays(const tgGeometryArrays& other)
    : tbMemBase(),
      vertices(other.vertices),
      normals(other.normals),
      colors(other.colors),
      texCoords(other.texCoords),
      indices(other.indices) {}

tgGeometryArrays::~tgGeometryArrays() {
    // The loop below uses one index for this class's buffer arrays and for the per-pipe lists, so
    // both sizes have to agree.
    static_assert(NUM_PIPES == tdGLContext::MAX_PIPES, "buffers per pipe");
    const int current = tdGLContext::getCurrentPipe();
    for (int pipe = 0; pipe < NUM_PIPES; ++pipe) {
        // A pipe these arrays were never drawn on has no names, so there is nothing to delete or
        // queue.
        if (!m_vertexBuffer[pipe] && !m_indexBuffer[pipe]) continue;
        const GLuint names[2] = {m_vertexBuffer[pipe], m_indexBuffer[pipe]};
        // With no context current the pipe is negative and matches none, so the buffers of both
        // pipes go to the waiting lists.
        if (pipe == current) {
            glDeleteBuffers(2, names);
            continue;
        }
        Graveyard& g = graveyard(pipe);
        std::lock_guard<std::mutex> guard(g.lock);
        g.buffers.push_back(names[0]);
        g.buffers.push_back(names[1]);
        g.pending.store(true, std::memory_order_release);
    }
}

void tgGeometryArrays::draw() const {
    // Past this point there is at least one vertex, so an empty optional array can't pass the size
    // tests below as complete.
    if (vertices.empty() || indices.empty()) return;
    const int pipe = tdGLContext::getCurrentPipe();
    if (pipe < 0) return;  // no context of ours to draw in
    buryPending(pipe);
    const std::size_t n = vertices.size();
    // An optional array is used only when its size fits the vertex count exactly; otherwise it is
    // treated as absent. With 4 vertices that means 4 normals, 16 colour floats and 8
    // texture-coordinate floats.
    const bool hasNormals = normals.size() == n;
    const bool hasColors = colors.size() == n * 4;
    const bool hasTexCoords = texCoords.size() == n * 2;
    // One vertex buffer: positions, then normals, colours and coordinates.
    const std::size_t positionBytes = n * sizeof(float) * 3;
    // Each offset skips only the blocks that are present. With 4 vertices, normals and texture
    // coordinates but no colours: positions take 48 bytes, normals start at 48, the colour and
    // texture offsets are both 96, and the total is 128. The upload and the pointer calls share
    // these values.
    const std::size_t normalOffset = positionBytes;
    const std::size_t colorOffset = normalOffset + (hasNormals ? positionBytes : 0);
    const std::size_t texOffset = colorOffset + (hasColors ? n * sizeof(float) * 4 : 0);
    const std::size_t totalBytes = texOffset + (hasTexCoords ? n * sizeof(float) * 2 : 0);
    // This acquire pairs with the release store after the upload, so a thread that sees true also
    // sees the buffer names.
    if (!m_uploaded[pipe].load(std::memory_order_acquire)) {
        // The first draw on a pipe uploads, under the lock; the upload is
        // finished before another context of the pipe may bind the buffers.
        std::lock_guard<std::mutex> guard(m_uploadLock);
        // Checked again because another context of the pipe may have uploaded while this thread
        // waited for the lock.
        if (!m_uploaded[pipe].load(std::memory_order_relaxed)) {
            // Names survive invalidateBuffers, so a later upload refills the same two buffers.
            // Both are generated together, so testing one is enough.
            if (!m_vertexBuffer[pipe]) {
                GLuint names[2] = {0, 0};
                glGenBuffers(2, names);
                m_vertexBuffer[pipe] = names[0];
                m_indexBuffer[pipe] = names[1];
            }
            static_assert(sizeof(tbVec3<float>) == sizeof(float) * 3, "packed vertices");
            glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer[pipe]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer[pipe]);
            // Allocates storage for the whole layout without data; the calls below fill each block
            // at its offset. Reallocating on each upload lets the size follow a changed vertex
            // count.
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(totalBytes), nullptr, GL_STATIC_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(positionBytes), vertices.data());
            if (hasNormals)
                glBufferSubData(GL_ARRAY_BUFFER, GLintptr(normalOffset), GLsizeiptr(positionBytes), normals.data());
            if (hasColors)
                glBufferSubData(GL_ARRAY_BUFFER, GLintptr(colorOffset), GLsizeiptr(n * sizeof(float) * 4),
                                colors.data());
            if (hasTexCoords)
                glBufferSubData(GL_ARRAY_BUFFER, GLintptr(texOffset), GLsizeiptr(n * sizeof(float) * 2),
                                texCoords.data());
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
                         GL_STATIC_DRAW);
            glFinish();
            m_uploaded[pipe].store(true, std::memory_order_release);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer[pipe]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer[pipe]);
    // With a buffer bound, the GL pointer arguments are read as byte offsets into it, so the
    // offsets are passed as pointers.
    auto offset = [](std::size_t bytes) { return reinterpret_cast<const void*>(bytes); };
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, offset(0));
    if (hasNormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, offset(normalOffset));
    } else {
        // Without a normal array GL uses the current normal, so it is set here rather than
        // inherited from whatever drew before.
        glNormal3f(0.0f, 0.0f, 1.0f);
    }
    if (hasColors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, offset(colorOffset));
        // Chosen before the enable below, because enabling immediately writes the current colour
        // into whichever material parameters are selected at that moment.
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
    } else {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (hasTexCoords) {
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, offset(texOffset));
    }
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, offset(0));
    if (hasTexCoords) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (hasColors) {
        glDisable(GL_COLOR_MATERIAL);
        glDisableClientState(GL_COLOR_ARRAY);
        // The current colour is undefined after a colour array: leave white.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (hasNormals) glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // Unbinding matters to later code that passes client-memory pointers: with a buffer still
    // bound, GL would take them as offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// ---- tgGeometry --------------------------------------------------------------

tgGeometry::tgGeometry(tgThreadBuffer* buffer) : tgGeometryBase(buffer), m_arrays(new tgGeometryArrays) {}
// A clone starts with empty arrays of its own, so m_arrays is valid even before the first sync
// replaces it.
tgGeometry::tgGeometry(tgNode** clones, int index, tgThreadBuffer* buffer)
    : tgGeometryBase(clones, index, buffer), m_arrays(new tgGeometryArrays) {}

tgGeometry::~tgGeometry() = default;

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

// Called after a change to the arrays: the version tells caches to rebuild, and the queued update
// brings the new arrays to the clone.
void tgGeometry::touchGeometry() {
    ++m_version;
    appendUpdate(UPDATE_GEOMETRY);
}

// The caller must assign the skipped array straight away, since in a fresh copy it is empty. For
// example, setNormals on shared arrays copies the other four and then moves the new normals in.
tgGeometryArrays& tgGeometry::writableArrays(ArrayKind skip) {
    if (!m_arrays->isShared()) {
        // Never handed to a clone, so never drawn on another thread.
        m_arrays->invalidateBuffers();
        return *m_arrays;
    }
    tbRefPtr<tgGeometryArrays> copy = new tgGeometryArrays;
    const tgGeometryArrays& old = *m_arrays;
    if (skip != ARRAY_VERTICES) copy->vertices = old.vertices;
    if (skip != ARRAY_NORMALS) copy->normals = old.normals;
    if (skip != ARRAY_COLORS) copy->colors = old.colors;
    if (skip != ARRAY_TEX_COORDS) copy->texCoords = old.texCoords;
    if (skip != ARRAY_INDICES) copy->indices = old.indices;
    // Drops only this node's reference; a clone or record holding the old arrays keeps them. The
    // copy is not marked shared, so calling all five setters after one sync copies once, and the
    // other four edit in place.
    m_arrays = copy;
    return *m_arrays;
}

void tgGeometry::setVertices(std::vector<tbVec3<float>> vertices) {
    writableArrays(ARRAY_VERTICES).vertices = std::move(vertices);
    touchGeometry();
    // Only the vertices feed computeBounds, so the other array setters leave the bounds alone.
    dirtyBounds();
}
void tgGeometry::setNormals(std::vector<tbVec3<float>> normals) {
    writableArrays(ARRAY_NORMALS).normals = std::move(normals);
    touchGeometry();
}
void tgGeometry::setColors(std::vector<float> rgba) {
    writableArrays(ARRAY_COLORS).colors = std::move(rgba);
    touchGeometry();
}
void tgGeometry::setTexCoords(std::vector<float> st) {
    writableArrays(ARRAY_TEX_COORDS).texCoords = std::move(st);
    touchGeometry();
}
void tgGeometry::setIndices(std::vector<std::uint32_t> indices) {
    writableArrays(ARRAY_INDICES).indices = std::move(indices);
    touchGeometry();
}
void tgGeometry::setDecalLevel(int level) {
    m_decalLevel = level;
    // Queues the state update only: the version stays and the arrays are neither copied nor
    // uploaded again.
    appendUpdate(UPDATE_STATE);
}
void tgGeometry::setOpacity(float opacity) {
    m_opacity = opacity;
    appendUpdate(UPDATE_STATE);
}

// For vertices (0,0,0), (2,0,0) and (0,2,0) the box centre is (1,1,0) and the largest squared
// distance is 2, giving a radius of about 1.41. The base class's bounds are then merged in;
// without vertices they are merged into a default sphere.
tgBoundingSphere tgGeometry::computeBounds() const {
    tgBoundingSphere b;
    const std::vector<tbVec3<float>>& vertices = m_arrays->vertices;
    if (!vertices.empty()) {
        // Centre of the box around the vertices, radius to the farthest one.
        tbVec3<double> lo(vertices[0]), hi(vertices[0]);
        for (const tbVec3<float>& v : vertices)
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], double(v[i]));
                hi[i] = std::max(hi[i], double(v[i]));
            }
        const tbVec3<double> c = (lo + hi) * 0.5;
        double r2 = 0.0;
        for (const tbVec3<float>& v : vertices) r2 = std::max(r2, (tbVec3<double>(v) - c).length2());
        b = tgBoundingSphere(c, std::sqrt(r2));
    }
    b.expandBy(tgGeometryBase::computeBounds());
    return b;
}

// Each early exit also returns RESULT_CONTINUE, so a geometry that files no record does not stop
// the traversal.
tgTraversal::Result tgGeometry::cull(tgTraversalCull* traversal) const {
    if (m_arrays->indices.empty() || !(getRenderMask() & traversal->getRenderMask()))
        return tgTraversal::RESULT_CONTINUE;
    tgChannelBinMgr* manager = traversal->getChannelBinMgr();
    if (!manager) return tgTraversal::RESULT_CONTINUE;
    tdState* state = getState(0);
    // A geometry without a state counts as opaque and goes to the default bin.
    const bool transparent = state && state->getTransparent();
    tgChannelBin* bin = manager->getBin(transparent ? tgChannelProxy::BIN_TRANSPARENT : tgChannelProxy::BIN_DEFAULT);
    if (!bin) return tgTraversal::RESULT_CONTINUE;
    GeometryRecord* record = static_cast<GeometryRecord*>(recordFactory()->createRecord(0));
    if (!record) return tgTraversal::RESULT_CONTINUE;
    // From here the record has its own references, so replacing the node's arrays or texture later
    // does not affect what it draws.
    record->arrays = m_arrays.get();
    record->heldState = state;
    record->heldTexture = m_stateTexture.get();
    record->getModelView() = traversal->getModelView();
    record->setState(state);
    unsigned int flags = 0;
    if (state && state->getSelfLit()) flags |= tgCullRecord::FLAG_SELF_LIT;
    // A scale in the world transform would also change the length of the normals and so the
    // lighting; the flag asks the draw phase to renormalise.
    if (traversal->getWorldScales()) flags |= tgCullRecord::FLAG_NORMALIZE;
    record->setFlags(flags);
    record->setDecalLevel(m_decalLevel);
    record->setOpacity(m_opacity);
    // The transparent bin is sorted by this distance, measured to the centre of the bounds; opaque
    // records all pass 0.
    bin->insert(record, transparent ? traversal->getEyeDistance(getBounds().center) : 0.0);
    return tgTraversal::RESULT_CONTINUE;
}

void tgGeometry::setStateTexture(tdTexture* texture) {
    tdState* state = getState(0);
    if (!state) {
        // Taking a texture off a geometry that has no state needs no work, so no state is made for
        // it.
        if (!texture) return;
        // The local reference keeps the new state alive while it is handed over; the state is then
        // read back, and the method gives up if it was not accepted.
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
    // The state itself was edited above; this update carries the texture reference to the clone.
    appendUpdate(UPDATE_STATE);
}

void tgGeometry::draw(tdDrawContext*) const { m_arrays->draw(); }

tgNode* tgGeometry::createClone(int index, tgThreadBuffer* buffer) const {
    return new tgGeometry(getClones(), index, buffer);
}

// Runs on each node with the id of one queued update. The master, nodes[0], skips the copying, and
// the base class is called in either case so that it can handle its own part.
void tgGeometry::syncWithMasterClone(int id, tgNode** nodes) {
    const tgGeometry* master = nodes ? static_cast<const tgGeometry*>(nodes[0]) : nullptr;
    if (master && master != this) {
        if (id == UPDATE_GEOMETRY) {
            // Shared, not copied: the master copies before its next change.
            master->m_arrays->setShared();
            m_arrays = master->m_arrays;
            // The clone counts its own versions, so caches built on the clone notice the new
            // arrays even though the number need not equal the master's.
            ++m_version;
            invalidateBounds();
        } else if (id == UPDATE_STATE) {
            m_decalLevel = master->m_decalLevel;
            m_opacity = master->m_opacity;
            // The clone and its records hold the state's texture, so a texture
            // the application replaces lives while a frame in flight draws it.
            m_stateTexture = master->m_stateTexture;
        }
    }
    tgGeometryBase::syncWithMasterClone(id, nodes);
}

// Goes through the setters, so each change is queued and the bounds are marked dirty. Arrays are
// copied by value, while states are passed on by pointer and end up shared with the source.
int tgGeometry::copyGeometryLevel(const tgGeometry* source, const tgu::Options&) {
    if (!source) return TB_FAILURE;
    if (source == this) return TB_SUCCESS;
    setVertices(source->getVertices());
    setNormals(source->getNormals());
    setColors(source->getColors());
    setTexCoords(source->getTexCoords());
    setIndices(source->getIndices());
    for (int i = 0; i < source->getNumStates(); ++i) setState(i, source->getState(i));
    setDecalLevel(source->m_decalLevel);
    setOpacity(source->m_opacity);
    return TB_SUCCESS;
}

// Arrays must match element by element and floats exactly, with no tolerance. States are compared
// by pointer, so two equal but separate states make the geometries differ; the version number
// plays no part.
bool tgGeometry::compareGeometryLevel(const tgGeometry* other, const tgu::Options&) const {
    if (!other) return false;
    if (other == this) return true;
    const tgGeometryArrays& a = *m_arrays;
    const tgGeometryArrays& b = *other->m_arrays;
    if (a.vertices != b.vertices || a.normals != b.normals || a.colors != b.colors || a.texCoords != b.texCoords ||
        a.indices != b.indices)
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
    // If the node level fails, its status is returned and the geometry level is left untouched.
    return result == TB_SUCCESS ? copyGeometryLevel(source, options) : result;
}

tgNode* tgGeometry::makeCopy(const tgu::Options& options) const {
    return tbMakeNew(new tgGeometry(nullptr),
                     [&](tgGeometry* copy) { return copy->copyNodeAndGeometryLevels(this, options); });
}

bool tgGeometry::compare(const tgNode* node, const tgu::Options& options) const {
    // Requires the same class, not merely a related one, which is what makes the static_cast below
    // valid.
    if (!node || node->getClassType() != getClassType()) return false;
    if (node == this) return true;
    const tgGeometry* other = static_cast<const tgGeometry*>(node);
    if (!(options[tbBase::getOptionIndex()] & tgu::BASE_OPTION_SKIP_BASE_CLASSES) && !compareNodeLevel(other, options))
        return false;
    return compareGeometryLevel(other, options);
}
