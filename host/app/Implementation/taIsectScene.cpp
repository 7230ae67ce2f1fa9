#include "host/app/Implementation/taIsectScene.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Embree leaves out primitives with coordinates beyond this (its arithmetic
// would overflow); so do we, so that what is skipped is counted here.
constexpr float EMBREE_COORDINATE_LIMIT = 1.844e18f;
// Padding after the last vertex: Embree reads vertices with 16-byte loads.
constexpr std::size_t VERTEX_PADDING = 16;

bool isUsable(const float* p) {
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(p[a]) || std::fabs(p[a]) > EMBREE_COORDINATE_LIMIT) return false;
    return true;
}

// The refinement reads one triangle's corners per hit, anywhere in the
// array: on 4 KB pages nearly every such read also misses the TLB (36 MB
// for a million triangles), so the pages of a large array are asked to be
// 2 MB ones where the system leaves that to the program (5 to 10 % more
// segments a second on the million-triangle terrain). Only whole 2 MB pages
// inside the array, before they are written.
void adviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t to = (begin + bytes) & ~(HUGE_PAGE - 1);
    // Advice only: a refusal leaves the pages as they are.
    if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Releases an Embree object unless it was handed on.
struct GeometryHolder {
    RTCGeometry geometry = nullptr;
    ~GeometryHolder() {
        if (geometry) rtcReleaseGeometry(geometry);
    }
};
struct SceneHolder {
    RTCScene scene = nullptr;
    ~SceneHolder() {
        if (scene) rtcReleaseScene(scene);
    }
};

}  // namespace

// --- taIsectMesh --------------------------------------------------------

taIsectMesh::~taIsectMesh() { reset(); }

void taIsectMesh::reset() {
    if (scene) rtcReleaseScene(scene);
    scene = nullptr;
    corners = nullptr;
    numTriangles = 0;
    numSkipped = 0;
}

// --- taIsectUpload ------------------------------------------------------

void taIsectUpload::release() {
    if (vertices) rtcReleaseBuffer(vertices);
    if (indices) rtcReleaseBuffer(indices);
    vertices = nullptr;
    indices = nullptr;
}

void taIsectUpload::build(RTCDevice device) {
    taIsectMesh& target = *mesh;
    target.reset();
    if (numTriangles == 0 || !vertices || !indices) return;

    const float* corners = static_cast<const float*>(rtcGetBufferData(vertices));
    std::uint32_t* triangles = static_cast<std::uint32_t*>(rtcGetBufferData(indices));
    // The valid triangles move to the front of the index buffer, in order.
    std::size_t kept = 0, skipped = 0;
    for (std::size_t t = 0; t < numTriangles; ++t) {
        const std::uint32_t i0 = triangles[3 * t], i1 = triangles[3 * t + 1], i2 = triangles[3 * t + 2];
        if (i0 >= numVertices || i1 >= numVertices || i2 >= numVertices) {
            ++skipped;
            continue;
        }
        const float *a = corners + 3 * std::size_t(i0), *b = corners + 3 * std::size_t(i1),
                    *c = corners + 3 * std::size_t(i2);
        if (!isUsable(a) || !isUsable(b) || !isUsable(c)) {
            ++skipped;
            continue;
        }
        const tbVec3<double> va(a[0], a[1], a[2]);
        const tbVec3<double> e1 = tbVec3<double>(b[0], b[1], b[2]) - va, e2 = tbVec3<double>(c[0], c[1], c[2]) - va;
        if (e1.cross(e2).length2() == 0.0) {
            ++skipped;
            continue;
        }
        triangles[3 * kept] = i0;
        triangles[3 * kept + 1] = i1;
        triangles[3 * kept + 2] = i2;
        ++kept;
    }
    target.numSkipped = skipped;
    if (kept == 0) return;

    // The mesh Embree builds from has each triangle's three corners side by
    // side (the index buffer just counts them): the hit is refined from the
    // triangle's corners, and so they are one cache line away, not an index
    // and three vertices scattered over the arrays.
    RTCBuffer ownCorners = rtcNewBuffer(device, kept * 9 * sizeof(float) + VERTEX_PADDING);
    taIsectDevice::check(device, "copying a mesh's corners");
    float* packed = static_cast<float*>(rtcGetBufferData(ownCorners));
    adviseHugePages(packed, kept * 9 * sizeof(float));
    for (std::size_t t = 0; t < kept; ++t)
        for (int k = 0; k < 3; ++k) {
            const float* p = corners + 3 * std::size_t(triangles[3 * t + k]);
            float* q = packed + 9 * t + 3 * k;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
    for (std::size_t i = 0; i < 3 * kept; ++i) triangles[i] = std::uint32_t(i);

    GeometryHolder geometry;
    geometry.geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    if (!geometry.geometry) rtcReleaseBuffer(ownCorners);
    taIsectDevice::check(device, "making a triangle mesh");
    rtcSetGeometryBuffer(geometry.geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, ownCorners, 0,
                         3 * sizeof(float), 3 * kept);
    // The geometry holds the buffer from here on.
    rtcReleaseBuffer(ownCorners);
    rtcSetGeometryBuffer(geometry.geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indices, 0,
                         3 * sizeof(std::uint32_t), kept);
    rtcCommitGeometry(geometry.geometry);
    taIsectDevice::check(device, "setting up a triangle mesh");

    SceneHolder scene;
    scene.scene = rtcNewScene(device);
    taIsectDevice::check(device, "making a mesh scene");
    // Robust traversal: a segment through a shared edge or corner meets one
    // of the triangles there, never the gap between them.
    rtcSetSceneFlags(scene.scene, RTC_SCENE_FLAG_ROBUST);
    rtcSetSceneBuildQuality(scene.scene, RTC_BUILD_QUALITY_MEDIUM);
    rtcAttachGeometry(scene.scene, geometry.geometry);
    rtcCommitScene(scene.scene);
    taIsectDevice::check(device, "building a mesh hierarchy");

    RTCBounds bounds;
    rtcGetSceneBounds(scene.scene, &bounds);
    target.boundsLo[0] = bounds.lower_x;
    target.boundsLo[1] = bounds.lower_y;
    target.boundsLo[2] = bounds.lower_z;
    target.boundsHi[0] = bounds.upper_x;
    target.boundsHi[1] = bounds.upper_y;
    target.boundsHi[2] = bounds.upper_z;
    target.scene = scene.scene;
    scene.scene = nullptr;
    target.corners = packed;
    target.numTriangles = std::uint32_t(kept);
}

// --- taIsectTop ---------------------------------------------------------

taIsectTop::~taIsectTop() { reset(); }

void taIsectTop::reset() {
    if (geometry) rtcReleaseGeometry(geometry);
    geometry = nullptr;
    if (scene) rtcReleaseScene(scene);
    scene = nullptr;
    primitives.clear();
    direct = NO_DIRECT;
    numCommitted = 0;
    committed = false;
    hasAnchor = false;
    placements = nullptr;
}

// --- taIsectScene -------------------------------------------------------

taIsectScene::taIsectScene() = default;

taIsectScene::~taIsectScene() {
    // Every Embree object goes before the device's user count.
    m_tops.clear();
    m_entries.clear();
    taIsectDevice::release(m_device);
}

RTCDevice taIsectScene::getDevice() {
    if (m_device) return m_device;
    RTCError error = RTC_ERROR_NONE;
    const char* message = "";
    m_device = taIsectDevice::acquire(&error, &message);
    if (!m_device) throw taIsectError(error, "making the ray-tracing device", message);
    return m_device;
}

void taIsectScene::beginPass() {
    ++m_pass;
    if (m_pass <= m_maxAge) return;
    const std::uint64_t oldest = m_pass - m_maxAge;
    for (auto it = m_tops.begin(); it != m_tops.end();) {
        if (it->second.lastPass < oldest)
            it = m_tops.erase(it);
        else
            ++it;
    }
    // A top-level scene never reads a mesh of its own accord: its
    // primitives trace the meshes of the executing request's placements.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.lastPass < oldest)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

taIsectMesh* taIsectScene::obtain(tgGeometry* geometry, bool* current) {
    Entry& entry = m_entries[geometry];
    entry.lastPass = m_pass;
    if (!entry.geometry) entry.geometry = geometry;
    *current = entry.built && entry.version == geometry->getGeometryVersion();
    return &entry.mesh;
}

void taIsectScene::adopt(const tgGeometry* geometry, std::uint32_t version) {
    auto it = m_entries.find(geometry);
    if (it == m_entries.end()) return;
    it->second.version = version;
    it->second.built = true;
    ++m_numBuilds;
}

taIsectTop* taIsectScene::obtainTop(const tgNode* target, unsigned int maskSet) {
    taIsectTop& top = m_tops[TopKey{target, maskSet}];
    top.lastPass = m_pass;
    return &top;
}
