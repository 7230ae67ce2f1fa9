#include "host/app/Implementation/taIsectBvh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr int BIN_COUNT = 16;
// Cost of visiting a node relative to one triangle test, for the heuristic.
// Set high on purpose: it favours leaves of several adjacent triangles, which
// keeps the tree small and was measured faster on a million-triangle terrain
// than leaves of one or two.
constexpr float TRAVERSAL_COST = 8.0f;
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

// A node of the binary tree the four-wide one is collapsed from: children
// at leftOrFirst and leftOrFirst + 1, or a leaf (count > 0).
struct BinaryNode {
    Box box;
    std::uint32_t leftOrFirst;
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

namespace {

using NodeArray = std::vector<taIsectBvh::Node>;

// Collapses the binary tree into four-wide nodes: each takes the children of
// a binary node and keeps opening its largest interior child until it has
// four slots. Slots that stay interior get their own four-wide node, numbered
// in the (breadth-first) order they are queued.
void collapse(const std::vector<BinaryNode>& binary, NodeArray& nodes, std::size_t* numLeaves) {
    nodes.clear();
    nodes.reserve(binary.size() / 3 + 1);
    std::vector<std::uint32_t> queue;  // binary node of each four-wide node
    queue.push_back(0);
    for (std::size_t next = 0; next < queue.size(); ++next) {
        std::uint32_t slots[4];
        int used = 0;
        const BinaryNode& top = binary[queue[next]];
        if (top.count > 0) {
            slots[used++] = queue[next];  // a root that is a single leaf
        } else {
            slots[used++] = top.leftOrFirst;
            slots[used++] = top.leftOrFirst + 1;
        }
        while (used < 4) {
            int widest = -1;
            float widestArea = -1.0f;
            for (int i = 0; i < used; ++i) {
                const BinaryNode& n = binary[slots[i]];
                if (n.count == 0 && n.box.halfArea() > widestArea) {
                    widest = i;
                    widestArea = n.box.halfArea();
                }
            }
            if (widest < 0) break;
            const std::uint32_t opened = binary[slots[widest]].leftOrFirst;
            slots[widest] = opened;
            slots[used++] = opened + 1;
        }
        taIsectBvh::Node node;
        for (int i = 0; i < 4; ++i) {
            const bool inUse = i < used;
            for (int a = 0; a < 3; ++a) {
                node.boundsMin[a][i] = inUse ? binary[slots[i]].box.lo[a] : 0.0f;
                node.boundsMax[a][i] = inUse ? binary[slots[i]].box.hi[a] : 0.0f;
            }
            node.child[i] = taIsectBvh::EMPTY_CHILD;
            node.count[i] = 0;
            if (!inUse) continue;
            const BinaryNode& n = binary[slots[i]];
            if (n.count > 0) {
                node.child[i] = n.leftOrFirst;
                node.count[i] = n.count;
                ++*numLeaves;
            } else {
                node.child[i] = std::uint32_t(queue.size());
                queue.push_back(slots[i]);
            }
        }
        nodes.push_back(node);
    }
}

}  // namespace

taIsectBvh::~taIsectBvh() = default;

// The hierarchy's bounds: the union of the root's used slots.
tbVec3<float> taIsectBvh::getBoundsMin() const {
    tbVec3<float> lo(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::infinity());
    if (m_nodes.empty()) return {};
    const Node& root = m_nodes[0];
    for (int i = 0; i < 4 && root.child[i] != EMPTY_CHILD; ++i)
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], root.boundsMin[a][i]);
    return lo;
}
tbVec3<float> taIsectBvh::getBoundsMax() const {
    tbVec3<float> hi(-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity());
    if (m_nodes.empty()) return {};
    const Node& root = m_nodes[0];
    for (int i = 0; i < 4 && root.child[i] != EMPTY_CHILD; ++i)
        for (int a = 0; a < 3; ++a) hi[a] = std::max(hi[a], root.boundsMax[a][i]);
    return hi;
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

    taIsectBvh* made = new taIsectBvh;
    if (!made) throw std::bad_alloc();
    // Held until it is handed out, so that memory running out below does
    // not leak it.
    tbRefPtr<taIsectBvh> bvh(made);
    bvh->m_numSkipped = skipped;
    std::vector<BinaryNode> binary;
    binary.reserve(2 * refs.size());
    binary.push_back(BinaryNode());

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
        BinaryNode& node = binary[item.node];
        node.box = bounds;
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
        const std::uint32_t left = std::uint32_t(binary.size());
        node.leftOrFirst = left;
        node.count = 0;
        // The reference to node is not used past this point: push_back may move it.
        binary.push_back(BinaryNode());
        binary.push_back(BinaryNode());
        work.push_back({left + 1, item.first + leftCount, item.count - leftCount, item.depth + 1});
        work.push_back({left, item.first, leftCount, item.depth + 1});
    }

    bvh->m_triangles.resize(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) bvh->m_triangles[i] = source[refs[i].source];
    collapse(binary, bvh->m_nodes, &bvh->m_numLeaves);
    // Handed out without references, as a new object.
    return bvh.releaseNew();
}

namespace {

// The segment as the slab test wants it: t at a plane x_a = c is
// c * inverse[a] - scaledOrigin[a].
struct SlabRay {
    double inverse[3];
    double scaledOrigin[3];
};

// Exit t widened by a few units in the last place, so that rounding never
// loses a box the segment only touches (flat boxes included).
constexpr double EXIT_WIDENING = 1.0 + 8.0 * std::numeric_limits<double>::epsilon();

// Entry t of the segment into slot i's box, clipped to [0, tMax]; false when it misses.
inline bool hitSlot(const taIsectBvh::Node& node, int i, const SlabRay& ray, double tMax, double* tEntry) {
    double t0 = 0.0, t1 = tMax;
    for (int a = 0; a < 3; ++a) {
        const double near = double(node.boundsMin[a][i]) * ray.inverse[a] - ray.scaledOrigin[a];
        const double far = double(node.boundsMax[a][i]) * ray.inverse[a] - ray.scaledOrigin[a];
        t0 = std::max(t0, std::min(near, far));
        t1 = std::min(t1, std::max(near, far));
    }
    *tEntry = t0;
    return t0 <= t1 * EXIT_WIDENING;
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
    if (m_nodes.empty() || !tNearest) return false;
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
    // A child still to visit: a node (count 0) or a leaf's triangles.
    struct Pending {
        std::uint32_t child;
        std::uint32_t count;
        double tEntry;
    };
    // Each four-wide level pushes at most three entries.
    Pending stack[3 * MAX_DEPTH + 4];
    int depth = 0;

    Pending current = {0, 0, 0.0};
    for (;;) {
        if (current.count > 0) {
            const Triangle* tri = &m_triangles[current.child];
            for (std::uint32_t i = 0; i < current.count; ++i)
                if (hitTriangle(tri[i], origin, direction, &best)) hit = &tri[i];
        } else {
            const Node& node = m_nodes[current.child];
            // The slots the segment enters, nearest first (insertion into at most four).
            Pending entered[4];
            int numEntered = 0;
            for (int i = 0; i < 4 && node.child[i] != EMPTY_CHILD; ++i) {
                double t;
                if (!hitSlot(node, i, ray, best, &t)) continue;
                int k = numEntered++;
                while (k > 0 && entered[k - 1].tEntry > t) {
                    entered[k] = entered[k - 1];
                    --k;
                }
                entered[k] = {node.child[i], node.count[i], t};
            }
            if (numEntered > 0) {
                for (int k = numEntered - 1; k > 0; --k) stack[depth++] = entered[k];
                current = entered[0];
                continue;
            }
        }
        // Pop the next child that can still hold something nearer.
        bool found = false;
        while (depth > 0) {
            current = stack[--depth];
            if (current.tEntry <= best) {
                found = true;
                break;
            }
        }
        if (!found) break;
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
