#include "host/app/Implementation/taIsectBvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int BIN_COUNT = 16;
// A leaf holds at most this many triangles unless they cannot be separated
// (identical centroids) or the depth limit is reached.
constexpr std::uint32_t MAX_LEAF_TRIANGLES = 8;
// Cost of visiting a node relative to one triangle test, for the heuristic.
constexpr float TRAVERSAL_COST = 1.0f;
// Barycentric tolerance: a segment through a shared edge or corner must hit
// one of the triangles meeting there even after rounding.
constexpr double BARYCENTRIC_TOLERANCE = 1e-10;

struct Box {
    float lo[3];
    float hi[3];

    void reset() {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::numeric_limits<float>::infinity();
            hi[a] = -std::numeric_limits<float>::infinity();
        }
    }
    void grow(const float p[3]) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    void grow(const Box& b) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
    // Half the surface area; 0 for an empty box.
    float halfArea() const {
        const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
        if (dx < 0.0f || dy < 0.0f || dz < 0.0f) return 0.0f;
        return dx * dy + dy * dz + dz * dx;
    }
};

// A triangle while the tree is built: its box, its centroid and where its
// corners are in the source list.
struct BuildRef {
    Box box;
    float centroid[3];
    std::uint32_t source;
};

struct Bin {
    Box box;
    std::uint32_t count;
};

struct WorkItem {
    std::uint32_t node;
    std::uint32_t first;
    std::uint32_t count;
    int depth;
};

bool isFinite(const tbVec3<float>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

int binOf(float centroid, float lo, float scale) {
    const int b = int((centroid - lo) * scale);
    return b < 0 ? 0 : (b >= BIN_COUNT ? BIN_COUNT - 1 : b);
}

struct Split {
    int axis = -1;
    int bin = 0;  // refs with bin index < bin go left
    float cost = std::numeric_limits<float>::infinity();
};

// Best binned split of refs[first, first + count) by the surface-area heuristic.
Split findSplit(const BuildRef* refs, std::uint32_t count, const Box& centroidBox, float parentHalfArea) {
    Split best;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = centroidBox.lo[axis], extent = centroidBox.hi[axis] - lo;
        if (!(extent > 0.0f)) continue;
        const float scale = float(BIN_COUNT) / extent;
        Bin bins[BIN_COUNT];
        for (Bin& b : bins) {
            b.box.reset();
            b.count = 0;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            Bin& b = bins[binOf(refs[i].centroid[axis], lo, scale)];
            b.box.grow(refs[i].box);
            ++b.count;
        }
        // Sweep from the right, then from the left, to price every split plane.
        float rightArea[BIN_COUNT];
        std::uint32_t rightCount[BIN_COUNT];
        Box sweep;
        sweep.reset();
        std::uint32_t n = 0;
        for (int i = BIN_COUNT - 1; i > 0; --i) {
            sweep.grow(bins[i].box);
            n += bins[i].count;
            rightArea[i] = sweep.halfArea();
            rightCount[i] = n;
        }
        sweep.reset();
        n = 0;
        for (int i = 1; i < BIN_COUNT; ++i) {
            sweep.grow(bins[i - 1].box);
            n += bins[i - 1].count;
            if (n == 0 || rightCount[i] == 0) continue;
            const float cost =
                TRAVERSAL_COST + (sweep.halfArea() * float(n) + rightArea[i] * float(rightCount[i])) / parentHalfArea;
            if (cost < best.cost) {
                best.axis = axis;
                best.bin = i;
                best.cost = cost;
            }
        }
    }
    return best;
}

}  // namespace

taIsectBvh::~taIsectBvh() = default;

tbVec3<float> taIsectBvh::getBoundsMin() const {
    if (m_pairs.empty()) return {};
    const Node& root = nodeAt(0);
    return {root.boundsMin[0], root.boundsMin[1], root.boundsMin[2]};
}
tbVec3<float> taIsectBvh::getBoundsMax() const {
    if (m_pairs.empty()) return {};
    const Node& root = nodeAt(0);
    return {root.boundsMax[0], root.boundsMax[1], root.boundsMax[2]};
}

taIsectBvh* taIsectBvh::build(const tbVec3<float>* vertices, std::size_t numVertices, const std::uint32_t* indices,
                              std::size_t numIndices) {
    if (!vertices || !indices || numIndices < 3) return nullptr;
    const std::size_t numInput = numIndices / 3;
    if (numInput > std::size_t(std::numeric_limits<std::uint32_t>::max() / 2)) return nullptr;

    std::vector<Triangle> source;
    std::vector<BuildRef> refs;
    source.reserve(numInput);
    refs.reserve(numInput);
    std::size_t skipped = 0;
    for (std::size_t t = 0; t < numInput; ++t) {
        const std::uint32_t i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
        if (i0 >= numVertices || i1 >= numVertices || i2 >= numVertices) {
            ++skipped;
            continue;
        }
        const tbVec3<float>&a = vertices[i0], &b = vertices[i1], &c = vertices[i2];
        if (!isFinite(a) || !isFinite(b) || !isFinite(c)) {
            ++skipped;
            continue;
        }
        const tbVec3<double> e1 = tbVec3<double>(b) - tbVec3<double>(a), e2 = tbVec3<double>(c) - tbVec3<double>(a);
        if (e1.cross(e2).length2() == 0.0) {
            ++skipped;
            continue;
        }
        Triangle tri = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}};
        BuildRef ref;
        ref.box.reset();
        ref.box.grow(tri.v0);
        ref.box.grow(tri.v1);
        ref.box.grow(tri.v2);
        for (int k = 0; k < 3; ++k) ref.centroid[k] = (ref.box.lo[k] + ref.box.hi[k]) * 0.5f;
        ref.source = std::uint32_t(source.size());
        source.push_back(tri);
        refs.push_back(ref);
    }
    if (refs.empty()) return nullptr;

    taIsectBvh* bvh = new taIsectBvh;
    if (!bvh) return nullptr;
    bvh->m_numSkipped = skipped;
    bvh->m_pairs.reserve(refs.size());
    bvh->m_pairs.push_back(NodePair());

    std::vector<WorkItem> work;
    work.push_back({0, 0, std::uint32_t(refs.size()), 1});
    while (!work.empty()) {
        const WorkItem item = work.back();
        work.pop_back();
        BuildRef* range = refs.data() + item.first;

        Box bounds, centroids;
        bounds.reset();
        centroids.reset();
        for (std::uint32_t i = 0; i < item.count; ++i) {
            bounds.grow(range[i].box);
            centroids.grow(range[i].centroid);
        }
        Node& node = bvh->nodeAt(item.node);
        for (int a = 0; a < 3; ++a) {
            node.boundsMin[a] = bounds.lo[a];
            node.boundsMax[a] = bounds.hi[a];
        }
        bvh->m_depth = std::max(bvh->m_depth, item.depth);

        const float leafCost = float(item.count);
        std::uint32_t leftCount = 0;
        if (item.count > 1 && item.depth < MAX_DEPTH) {
            const float area = bounds.halfArea();
            Split split = area > 0.0f ? findSplit(range, item.count, centroids, area) : Split();
            if (split.axis >= 0 && (split.cost < leafCost || item.count > MAX_LEAF_TRIANGLES)) {
                const float lo = centroids.lo[split.axis];
                const float scale = float(BIN_COUNT) / (centroids.hi[split.axis] - lo);
                const int axis = split.axis, bin = split.bin;
                BuildRef* middle = std::partition(range, range + item.count, [&](const BuildRef& r) {
                    return binOf(r.centroid[axis], lo, scale) < bin;
                });
                leftCount = std::uint32_t(middle - range);
            } else if (split.axis < 0 && item.count > MAX_LEAF_TRIANGLES) {
                // Centroids that cannot be told apart: halve by position in the list.
                leftCount = item.count / 2;
            }
            if (leftCount == 0 || leftCount == item.count) leftCount = 0;
        }

        if (leftCount == 0) {
            node.leftOrFirst = item.first;
            node.count = item.count;
            continue;
        }
        const std::uint32_t left = std::uint32_t(2 * bvh->m_pairs.size());
        node.leftOrFirst = left;
        node.count = 0;
        // The reference to node is not used past this point: push_back may move it.
        bvh->m_pairs.push_back(NodePair());
        work.push_back({left + 1, item.first + leftCount, item.count - leftCount, item.depth + 1});
        work.push_back({left, item.first, leftCount, item.depth + 1});
    }

    bvh->m_triangles.resize(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) bvh->m_triangles[i] = source[refs[i].source];
    bvh->m_pairs.shrink_to_fit();
    return bvh;
}

namespace {

// The segment as the slab test wants it: t at a plane x_a = c is
// c * inverse[a] - scaledOrigin[a].
struct SlabRay {
    double inverse[3];
    double scaledOrigin[3];
};

// Entry t of the segment into a node's box, clipped to [0, tMax]; false when
// it misses. The exit is widened by a few units in the last place so that
// rounding never loses a box the segment only touches (flat boxes included).
inline bool hitBox(const taIsectBvh::Node& node, const SlabRay& ray, double tMax, double* tEntry) {
    double t0 = 0.0, t1 = tMax;
    for (int a = 0; a < 3; ++a) {
        const double near = double(node.boundsMin[a]) * ray.inverse[a] - ray.scaledOrigin[a];
        const double far = double(node.boundsMax[a]) * ray.inverse[a] - ray.scaledOrigin[a];
        t0 = near < far ? (near > t0 ? near : t0) : (far > t0 ? far : t0);
        t1 = near < far ? (far < t1 ? far : t1) : (near < t1 ? near : t1);
    }
    *tEntry = t0;
    return t0 <= t1 * (1.0 + 8.0 * std::numeric_limits<double>::epsilon());
}

// Möller-Trumbore in double; on a hit with t in [0, *tMax], lowers *tMax.
inline bool hitTriangle(const taIsectBvh::Triangle& tri, const double o[3], const double d[3], double* tMax) {
    const double v0[3] = {tri.v0[0], tri.v0[1], tri.v0[2]};
    const double e1[3] = {double(tri.v1[0]) - v0[0], double(tri.v1[1]) - v0[1], double(tri.v1[2]) - v0[2]};
    const double e2[3] = {double(tri.v2[0]) - v0[0], double(tri.v2[1]) - v0[1], double(tri.v2[2]) - v0[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (det == 0.0) return false;
    const double inv = 1.0 / det;
    const double s[3] = {o[0] - v0[0], o[1] - v0[1], o[2] - v0[2]};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < -BARYCENTRIC_TOLERANCE || u > 1.0 + BARYCENTRIC_TOLERANCE) return false;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < -BARYCENTRIC_TOLERANCE || u + v > 1.0 + BARYCENTRIC_TOLERANCE) return false;
    const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    if (!(t >= 0.0 && t <= *tMax)) return false;
    *tMax = t;
    return true;
}

}  // namespace

bool taIsectBvh::intersect(const double origin[3], const double direction[3], double* tNearest,
                           tbVec3<double>* normal) const {
    if (m_pairs.empty() || !tNearest) return false;
    // A zero direction component becomes a tiny one, so that the slab test
    // never multiplies 0 by infinity.
    SlabRay ray;
    for (int a = 0; a < 3; ++a) {
        double d = direction[a];
        if (std::fabs(d) < 1e-300) d = std::signbit(d) ? -1e-300 : 1e-300;
        ray.inverse[a] = 1.0 / d;
        ray.scaledOrigin[a] = origin[a] * ray.inverse[a];
    }

    double best = *tNearest;
    const Triangle* hit = nullptr;
    struct Pending {
        std::uint32_t node;
        double tEntry;
    };
    Pending stack[MAX_DEPTH + 2];
    int depth = 0;

    double tEntry;
    if (!hitBox(nodeAt(0), ray, best, &tEntry)) return false;
    const Node* node = &nodeAt(0);
    for (;;) {
        if (node->count > 0) {
            const Triangle* tri = &m_triangles[node->leftOrFirst];
            for (std::uint32_t i = 0; i < node->count; ++i)
                if (hitTriangle(tri[i], origin, direction, &best)) hit = &tri[i];
        } else {
            const std::uint32_t left = node->leftOrFirst;
            const Node* a = &nodeAt(left);
            const Node* b = &nodeAt(left + 1);
            std::uint32_t farIndex = left + 1;
            double ta, tb;
            const bool hitA = hitBox(*a, ray, best, &ta);
            const bool hitB = hitBox(*b, ray, best, &tb);
            if (hitA && hitB) {
                // Nearer child first; the farther one waits with its entry t.
                if (tb < ta) {
                    std::swap(a, b);
                    std::swap(ta, tb);
                    farIndex = left;
                }
                stack[depth++] = {farIndex, tb};
                node = a;
                continue;
            }
            if (hitA || hitB) {
                node = hitA ? a : b;
                continue;
            }
        }
        // Pop the next node that can still hold something nearer.
        node = nullptr;
        while (depth > 0) {
            const Pending& next = stack[--depth];
            if (next.tEntry <= best) {
                node = &nodeAt(next.node);
                break;
            }
        }
        if (!node) break;
    }

    if (!hit) return false;
    *tNearest = best;
    if (normal) {
        const tbVec3<double> v0(hit->v0[0], hit->v0[1], hit->v0[2]);
        const tbVec3<double> e1 = tbVec3<double>(hit->v1[0], hit->v1[1], hit->v1[2]) - v0;
        const tbVec3<double> e2 = tbVec3<double>(hit->v2[0], hit->v2[1], hit->v2[2]) - v0;
        *normal = e1.cross(e2);
    }
    return true;
}
