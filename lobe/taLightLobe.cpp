#include "lobe/taLightLobe.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "host/app/taIsectorService.h"
#include "host/base/tbAlloc.h"
#include "host/base/tbClassRegistry.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/base/tguClassSession.h"
#include "host/render/tdDrawContext.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgThreadBuffer.h"
#include "host/scene/tgTraversalCull.h"
#include "lightmap/taLightMap.h"
#include "lobe/Implementation/taLightTextureCache.h"

using Registry = tbClassRegistry<taLightLobe>;

tbClassType* taLightLobe::s_classType = nullptr;
int taLightLobe::s_nodeId = 0;
tbRefPtr<taLightLobe::CullRecordFactory> taLightLobe::s_cullRecordFactory;
tbRefPtr<tdTextureFactory> taLightLobe::s_textureFactory;

namespace {
// Intersector mode bit: report the hit normal facing the segment's start.
constexpr int kIsectorModeFacingNormal = 8;
// Service mode: compute the intersector every frame.
constexpr int kServiceModeEveryFrame = 2;

// The lobes' slots in the light map's budget: small numbers a channel's
// budget indexes its memory of each lobe by, reused once a lobe dies, and a
// serial per lobe that is never reused, so that a channel tells a new lobe in
// an old slot from the one it remembers. Lobes are made and die on any
// thread that builds scenes; the table is guarded. Never destroyed: lobes
// may die during the program's exit.
struct BudgetSlots {
    std::mutex lock;
    std::vector<std::uint32_t> free;
    std::uint32_t next = 0;
    std::uint32_t serial = 0;
};
BudgetSlots& budgetSlots() {
    static BudgetSlots* slots = new BudgetSlots;
    return *slots;
}
void takeBudgetSlot(std::uint32_t* slot, std::uint32_t* serial) {
    BudgetSlots& slots = budgetSlots();
    std::lock_guard<std::mutex> guard(slots.lock);
    if (!slots.free.empty()) {
        *slot = slots.free.back();
        slots.free.pop_back();
    } else {
        *slot = slots.next++;
    }
    if (++slots.serial == 0) ++slots.serial;  // 0 stands for no lobe
    *serial = slots.serial;
}
void giveBackBudgetSlot(std::uint32_t slot) {
    BudgetSlots& slots = budgetSlots();
    std::lock_guard<std::mutex> guard(slots.lock);
    try {
        slots.free.push_back(slot);
    } catch (const std::bad_alloc&) {
        // The slot is lost; a later lobe takes a new one.
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction, clones, destruction

taLightLobe::taLightLobe(tgThreadBuffer* buffer)
    : taTransform(buffer),
      m_enable(true),
      m_wasStatic(false),
      m_staticDone(false),
      m_spreadAngle(20.0f),
      m_fadeRange(1000.0f),
      m_brightness(1.0f),
      m_color{1.0f, 1.0f, 1.0f},
      m_priority(0),
      m_budgetSlot(0),
      m_budgetSerial(0),
      m_falloff(FALLOFF_SQUARED),
      m_textureSize(128),
      m_iesSpreadAngle(0.0f),
      m_vertIntensity{},
      m_isectEnable(true),
      m_isectRemovePending(false),
      m_isectHeldBack(false),
      m_texMatValid(false),
      m_texMatSpread(0.0f),
      m_footprintValid(false) {
    m_cullRecordFactory = s_cullRecordFactory.get();
    takeBudgetSlot(&m_budgetSlot, &m_budgetSerial);
    registerInstance(s_classType);
    setStaticBoundsEnable(true, true);
    for (auto& isector : m_isectors) {
        isector = new taIsectorLOS;
        if (isector) isector->setMode(isector->getMode() | kIsectorModeFacingNormal);
    }
}

taLightLobe::taLightLobe(tgNode** clones, int index, tgThreadBuffer* buffer)
    : taTransform(clones, index, buffer),
      m_enable(true),
      m_wasStatic(false),
      m_staticDone(false),
      m_spreadAngle(20.0f),
      m_fadeRange(1000.0f),
      m_brightness(1.0f),
      m_color{1.0f, 1.0f, 1.0f},
      m_priority(0),
      m_budgetSlot(0),
      m_budgetSerial(0),
      m_falloff(FALLOFF_SQUARED),
      m_textureSize(128),
      m_iesSpreadAngle(0.0f),
      m_vertIntensity{},
      m_isectEnable(false),
      m_isectRemovePending(false),
      m_isectHeldBack(false),
      m_texMatValid(false),
      m_texMatSpread(0.0f),
      m_footprintValid(false) {}

taLightLobe::~taLightLobe() {
    if (!isClone()) {
        unregisterInstance(s_classType);
        giveBackBudgetSlot(m_budgetSlot);
    }
    m_cullRecordFactory.reset();
    for (int i = 2; i >= 0; --i) m_isectors[i].reset();
    m_texture.reset();
}

taLightLobe* taLightLobe::create() { return new taLightLobe(nullptr); }

tgNode* taLightLobe::createClone(int index, tgThreadBuffer* buffer) const {
    return new taLightLobe(getClones(), index, buffer);
}

void taLightLobe::postUpdate(int id) {
    if (tgThreadBuffer* buffer = getThreadBuffer()) buffer->appendUpdate(this, id, nullptr, false);
}

void taLightLobe::postTextureUpdate() {
    if (tgThreadBuffer* buffer = getThreadBuffer()) buffer->appendUpdate(this, UPDATE_TEXTURE, nullptr, true);
}

void taLightLobe::setCullRecordFactory(CullRecordFactory* factory) {
    if (factory == m_cullRecordFactory.get()) return;
    m_cullRecordFactory = factory;
    postTextureUpdate();
}

void taLightLobe::syncWithMasterClone(int id, tgNode** nodes) {
    const taLightLobe* master = nodes ? static_cast<const taLightLobe*>(nodes[0]) : nullptr;
    if (!master) return;
    switch (id) {
        case UPDATE_ENABLE:
            if (m_enable != master->m_enable) {
                m_enable = master->m_enable;
                postUpdate(UPDATE_ENABLE);
            }
            break;
        case UPDATE_VERTS:
            for (int k = 0; k < 16; ++k) m_verts[k] = master->m_verts[k];
            m_footprintBounds = master->m_footprintBounds;
            break;
        case UPDATE_INTENSITIES:
            std::memcpy(m_vertIntensity, master->m_vertIntensity, sizeof(m_vertIntensity));
            break;
        case UPDATE_TEX_MAT:
            if (&master->m_texMat != &m_texMat) m_texMat = master->m_texMat;
            break;
        case UPDATE_ABS_POSITION:
            m_absPosition = master->m_absPosition;
            m_absOrientation = master->m_absOrientation;
            break;
        case UPDATE_COLOR:
            if (std::memcmp(m_color, master->m_color, sizeof(m_color)) != 0) {
                std::memcpy(m_color, master->m_color, sizeof(m_color));
                postUpdate(UPDATE_COLOR);
            }
            break;
        case UPDATE_TEXTURE:
            // The clone holds what its records draw with, so the cull reads
            // nothing of the master.
            m_texture = master->m_texture;
            m_cullRecordFactory = master->m_cullRecordFactory;
            break;
        case UPDATE_PRIORITY:
            m_budgetSlot = master->m_budgetSlot;
            m_budgetSerial = master->m_budgetSerial;
            if (m_priority != master->m_priority) {
                m_priority = master->m_priority;
                postUpdate(UPDATE_PRIORITY);
            }
            break;
        default:
            taTransform::syncWithMasterClone(id, nodes);
            break;
    }
}

int taLightLobe::setEnable(bool enable) {
    if (enable != m_enable) {
        m_enable = enable;
        updateIsectorsInService();
        postUpdate(UPDATE_ENABLE);
    }
    return TB_SUCCESS;
}

void taLightLobe::setColor(float r, float g, float b) {
    if (m_color[0] == r && m_color[1] == g && m_color[2] == b) return;
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
    postUpdate(UPDATE_COLOR);
}

void taLightLobe::setPriority(int priority) {
    if (priority == m_priority) return;
    m_priority = priority;
    postUpdate(UPDATE_PRIORITY);
}

void taLightLobe::getColor(float* r, float* g, float* b) const {
    if (r) *r = m_color[0];
    if (g) *g = m_color[1];
    if (b) *b = m_color[2];
}

// ---------------------------------------------------------------------------
// Intensity texture

void taLightLobe::createTex() {
    // Every lobe of this falloff and size shares the one texture; no memory
    // for a new one keeps the previous texture.
    tbRefPtr<tdTexture> texture = taLightTextureCache::acquireGenerated(int(m_falloff), m_textureSize);
    if (texture && texture.get() != m_texture.get()) {
        m_texture = texture.get();
        postTextureUpdate();
    }
}

void taLightLobe::setFalloff(Falloff falloff) {
    m_falloff = falloff;
    if (!m_textureFile.empty()) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType,
                        "Setting falloff on a light lobe when a texture file has been specified has no effect");
        return;
    }
    if (m_iesData) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType,
                        "Setting falloff on a light lobe when an IES file has been specified has no effect");
        return;
    }
    createTex();
}

void taLightLobe::setTextureSize(unsigned int size) {
    m_textureSize = size;
    if (!m_textureFile.empty()) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType,
                        "Setting texture size on a light lobe when a texture file has been specified has no effect");
        return;
    }
    if (m_iesData) {
        createIesTex();
        return;
    }
    createTex();
}

int taLightLobe::setTextureFile(const char* file) {
    if (!file || !*file) return TB_SUCCESS;
    // Lobes that name the same file, unchanged since it was read, share its texture.
    tbRefPtr<tdTexture> texture = taLightTextureCache::acquireFile(file, s_textureFactory.get());
    if (texture.get() != m_texture.get()) {
        m_texture = texture.get();
        postTextureUpdate();
    }
    if (!m_texture) return TB_FAILURE;
    m_textureFile = file;
    // The image file is the texture's source now.
    m_iesFile = "";
    m_iesData.reset();
    return TB_SUCCESS;
}

// ---------------------------------------------------------------------------
// Intersectors

void taLightLobe::addIsectorsToService() {
    tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Adding isectors for lobe %s to service", getNameOrEmpty());
    taIsectorService* service = taLightMap::instance()->getIsectorService();
    if (!service) return;
    for (auto& isector : m_isectors)
        if (isector) service->push_back_isector(isector.get(), kServiceModeEveryFrame);
}

void taLightLobe::removeIsectorsFromService() {
    tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Removing isectors for lobe %s from service", getNameOrEmpty());
    if (taIsectorService* service = taLightMap::instance()->getIsectorService())
        for (auto& isector : m_isectors)
            if (isector) service->removeIsector(isector.get());
    m_isectEnable = false;
    m_isectRemovePending = false;
    m_staticDone = true;
}

namespace {
// Whether a lobe's intersectors belong in the service: its own switch and the
// light map's are both on.
bool isectorsWanted(bool lobeEnabled) {
    if (!lobeEnabled) return false;
    taLightMap* map = taLightMap::instance();
    return map && map->getEnable();
}
}  // namespace

void taLightLobe::preConfigure() {
    if (isectorsWanted(m_enable))
        addIsectorsToService();
    else
        m_isectHeldBack = true;  // they go in when both switches are on
}

void taLightLobe::updateIsectorsInService() {
    if (isClone()) return;  // clones hold no intersectors
    const bool wanted = isectorsWanted(m_enable);
    if (wanted == !m_isectHeldBack) return;
    if (wanted) {
        m_isectHeldBack = false;
        addIsectorsToService();
        return;
    }
    // Only intersectors that are in the service are held back, so that
    // switching on again puts back exactly what switching off took out (not
    // those of a static lobe that is done, or of one never configured).
    taIsectorService* service = taLightMap::instance()->getIsectorService();
    if (!service || !m_isectors[0] || !service->contains(m_isectors[0].get())) return;
    for (auto& isector : m_isectors)
        if (isector) service->removeIsector(isector.get());
    m_isectHeldBack = true;
}

void taLightLobe::setIsectEnable(bool enable) {
    if (!enable) {
        m_isectRemovePending = true;
        return;
    }
    if (getStaticEnable()) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "Can't enable isectors for static light lobe %s",
                        getNameOrEmpty());
        return;
    }
    if (isectorsWanted(m_enable))
        addIsectorsToService();
    else
        m_isectHeldBack = true;  // they go in when both switches are on
    m_isectEnable = true;
}

void taLightLobe::setIsectMask(unsigned int mask) {
    for (auto& isector : m_isectors)
        if (isector) isector->setIsectMask(mask);
}

unsigned int taLightLobe::getIsectMask() const { return m_isectors[0] ? m_isectors[0]->getIsectMask() : 0u; }

void taLightLobe::prefetchIsectors() const {
    // What castIsectors sets and reads: the target and placement, the range
    // and the hit, on the object's later lines.
    for (const auto& isector : m_isectors) {
        const char* bytes = reinterpret_cast<const char*>(isector.get());
        if (!bytes) continue;
        for (std::size_t offset = 0; offset < sizeof(taIsectorLOS); offset += 64) __builtin_prefetch(bytes + offset, 1);
    }
}

bool taLightLobe::castIsectors(tgNode* target) {
    const double s = m_spreadAngle;
    const double x = m_absPosition[0], y = m_absPosition[1], z = m_absPosition[2];
    const double h = m_absOrientation[0], p = m_absOrientation[1];
    // Three rays on a circle of a quarter of the spread angle around the axis:
    // at the bottom, and 30 degrees above the horizontal on either side.
    const double heading[3] = {h, h + 0.2165 * s, h - 0.2165 * s};
    const double pitch[3] = {p - 0.25 * s, p + 0.125 * s, p + 0.125 * s};
    // The three intersectors live apart from the lobe: fetch them together
    // rather than wait for each in turn.
    for (const auto& isector : m_isectors) __builtin_prefetch(isector.get(), 1);
    for (int i = 0; i < 3; ++i) {
        taIsectorLOS* isector = m_isectors[i].get();
        if (!isector) continue;
        isector->setTarget(target);
        isector->setPosition(x, y, z, nullptr);
        isector->setRotate(heading[i], pitch[i], 0.0, false);
        isector->setSegmentRangeExtent(0.0, 4.0 * double(m_fadeRange));
    }
    if (tbNotify::isShown(tbNotify::LEVEL_TRACE))
        tbNotify::print(tbNotify::LEVEL_TRACE, s_classType,
                        "Isector 1 pos: (%f,%f,%f),(%f,%f,0.0)\nIsector 2 pos: (%f,%f,%f),(%f,%f,0.0)\n"
                        "Isector 3 pos: (%f,%f,%f),(%f,%f,0.0)",
                        x, y, z, heading[0], pitch[0], x, y, z, heading[1], pitch[1], x, y, z, heading[2], pitch[2]);

    tbVec3<double> hit[3];
    tbVec3<double> normal[3];
    bool isHit[3] = {false, false, false};
    for (int k = 0; k < 3; ++k) {
        taIsectorLOS* isector = m_isectors[k].get();
        if (!isector || isector->getHitPoint(&hit[k]) != 1) continue;
        isHit[k] = true;
        tbVec3<float> n;
        isector->getHitNormal(&n);
        normal[k] = tbVec3<double>(n);
    }

    if (isHit[0] && isHit[1] && isHit[2]) {
        tbVec3<double> point = (hit[2] + hit[1] + hit[0]) * 0.3333333333333333;
        tbVec3<double> planeNormal = (hit[0] - hit[1]).cross(hit[1] - hit[2]);
        // Three hits on one line give no plane: keep the previous one rather
        // than make a plane of NaN.
        if (planeNormal.length2() == 0.0 || !std::isfinite(planeNormal.length2())) return false;
        m_hitPoint = point;
        m_hitNormal = planeNormal;
    } else {
        int n = 0;
        for (int k = 0; k < 3; ++k) {
            if (!isHit[k]) continue;
            if (n == 0) {
                m_hitPoint = hit[k];
                m_hitNormal = normal[k];
            } else {
                m_hitPoint = (hit[k] + m_hitPoint) * 0.5;
                m_hitNormal = (normal[k] + m_hitNormal) * 0.5;
            }
            ++n;
        }
        if (n == 0) return false;
        // Opposite normals average to nothing: no plane can be made of them.
        if (m_hitNormal.length2() == 0.0) return false;
    }

    tbVec3<double> w = m_hitNormal.normalized();
    double dist = w.dot(m_hitPoint);
    if (dist > -0.000001 && dist < 0.000001) dist = 0.01;  // keep G away from zero
    m_groundPlane = w * dist;
    if (tbNotify::isShown(tbNotify::LEVEL_TRACE))
        tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Got valid hit for lobe %s: pt (%g,%g,%g) norm (%g,%g,%g)",
                        getNameOrEmpty(), m_hitPoint[0], m_hitPoint[1], m_hitPoint[2], m_groundPlane[0],
                        m_groundPlane[1], m_groundPlane[2]);
    return true;
}

// ---------------------------------------------------------------------------
// Footprint

void taLightLobe::update(tgNode* target) {
    if (!m_enable) return;

    if (getStaticEnable()) {
        if (!m_wasStatic) {
            m_staticDone = false;
            m_wasStatic = true;
        } else if (m_staticDone) {
            return;
        }
    } else if (m_wasStatic) {
        // The lobe has started to move again.
        addIsectorsToService();
        m_isectEnable = true;
        m_wasStatic = false;
    }

    if (m_iesData) {
        if (iesTextureIsStale()) createIesTex();
    } else if (!m_texture) {
        createTex();
    }

    getAbsolutePosition(&m_absPosition, &m_absOrientation, nullptr, nullptr);

    tbVec3<double> ownPosition;
    getPosition(&ownPosition, nullptr);
    tgBoundingSphere sphere;
    sphere.center = ownPosition;
    sphere.radius = m_fadeRange;
    // Bounds that are already these, and static, stay as they are: resetting
    // them would only mark the parents' bounds for computing again.
    if (!getStaticBoundsEnable() || !(getBounds() == sphere)) {
        setStaticBoundsEnable(false, true);
        setBounds(sphere, true);
        setStaticBoundsEnable(true, true);
    }

    const bool hit = castIsectors(target);
    // The footprint is a function of the pose, the plane and three
    // attributes: the same inputs give the same footprint, which the clones
    // already hold, so a lobe that stands still costs no footprint (unless
    // its traces are shown, which tell of every vertex).
    const FootprintInputs inputs{m_absPosition, m_absOrientation, m_groundPlane,
                                 m_spreadAngle, m_fadeRange,      m_brightness};
    if (!m_footprintValid || !inputs.sameAs(m_footprintInputs) || tbNotify::isShown(tbNotify::LEVEL_TRACE)) {
        computeVerts();
        computeTexMat();
        m_footprintInputs = inputs;
        m_footprintValid = true;

        postUpdate(UPDATE_VERTS);
        postUpdate(UPDATE_INTENSITIES);
        postUpdate(UPDATE_TEX_MAT);
        postUpdate(UPDATE_ABS_POSITION);
    }

    if (!hit) return;
    if (m_wasStatic && m_isectEnable)
        removeIsectorsFromService();
    else if (m_isectRemovePending)
        removeIsectorsFromService();
    else
        m_staticDone = true;
}

bool taLightLobe::FootprintInputs::sameAs(const FootprintInputs& o) const {
    // Bit for bit, so that a value that is not a number matches itself.
    return std::memcmp(&position, &o.position, sizeof(position)) == 0 &&
           std::memcmp(&orientation, &o.orientation, sizeof(orientation)) == 0 &&
           std::memcmp(&plane, &o.plane, sizeof(plane)) == 0 &&
           std::memcmp(&spreadAngle, &o.spreadAngle, sizeof(float)) == 0 &&
           std::memcmp(&fadeRange, &o.fadeRange, sizeof(float)) == 0 &&
           std::memcmp(&brightness, &o.brightness, sizeof(float)) == 0;
}

namespace {

// The 16 rays of a footprint's 4 x 4 grid in the lobe's own frame, as unit
// vectors: (x, 1, z) normalised, x and z from -a to a in thirds, a the
// tangent of half the spread angle. They depend on the angle alone, and lobes
// seldom change it, so the last angle's rays are kept (per thread; the
// update runs on the application thread).
const tbVec3<double>* footprintRays(float spreadAngle) {
    thread_local float s_spread = 0.0f;
    thread_local bool s_valid = false;
    thread_local tbVec3<double> s_rays[16];
    // Bit for bit, so that an angle that is not a number is not worked out every call.
    if (s_valid && std::memcmp(&s_spread, &spreadAngle, sizeof(float)) == 0) return s_rays;
    const double a = std::tan(double(spreadAngle) * 0.008726646185809844);
    const double columns[4] = {-a, -0.3333 * a, 0.3333 * a, a};
    const double rows[4] = {a, 0.3333 * a, -0.3333 * a, -a};
    for (int k = 0; k < 16; ++k) s_rays[k] = tbVec3<double>(columns[k % 4], 1.0, rows[k / 4]).normalized();
    s_spread = spreadAngle;
    s_valid = true;
    return s_rays;
}

}  // namespace

void taLightLobe::computeVerts() {
    // The world matrix is the rotation by roll, then pitch, then heading,
    // then the move to the lobe's position; the grid's rays need only the
    // rotation, and the origin is the position.
    tbMatrix<double> rotation;
    rotation.makeRotate(m_absOrientation[0], m_absOrientation[1], m_absOrientation[2]);
    const tbVec3<double> right(rotation(0, 0), rotation(0, 1), rotation(0, 2));
    const tbVec3<double> axis(rotation(1, 0), rotation(1, 1), rotation(1, 2));
    const tbVec3<double> up(rotation(2, 0), rotation(2, 1), rotation(2, 2));

    const tbVec3<double>* rays = footprintRays(m_spreadAngle);

    const tbVec3<double> origin = m_absPosition;
    const tbVec3<double>& g = m_groundPlane;
    const double gg = g.dot(g);
    const double num = (g - origin).dot(g);
    const tbVec3<double> foot = origin + g * (num / gg);
    const double fade = m_fadeRange;
    const double brightness = m_brightness;
    // The traces are the only use of the name; hidden, they cost nothing.
    const bool trace = tbNotify::isShown(tbNotify::LEVEL_TRACE);
    const char* name = trace ? getNameOrEmpty() : "";

    // Where a vertex goes when its ray does not meet the ground within the
    // fade range: on the ground, at the fade range from the lobe, so that the
    // light interpolated towards it fades to nothing there. Its distance from
    // the foot point along the ground; 0 for a lobe higher above the ground
    // than its fade range, which lights nothing.
    const double height2 = (foot - origin).length2();
    const double reach = fade > 0.0 && fade * fade > height2 ? std::sqrt(fade * fade - height2) : 0.0;

    // Every vertex lies in the ground plane unless one had to be kept at the lobe.
    bool planar = gg > 0.0 && std::isfinite(gg);
    for (int k = 0; k < 16; ++k) {
        const tbVec3<double>& ray = rays[k];
        const tbVec3<double> dir = right * ray[0] + axis * ray[1] + up * ray[2];
        const double t = num / dir.dot(g);
        tbVec3<double> point;
        bool bounded = false;
        if (t > 0.0) {
            if (trace) tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Lobe %s pt %d good, t=%f", name, k, t);
            point = origin + dir * t;
            bounded = !(t < fade);
        } else {
            if (trace)
                tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Lobe %s pt %d out at infinity, t=%f", name, k, t);
            bounded = true;
        }
        double intensity = 0.0;
        if (bounded) {
            // Along the ray's direction over the ground: the ray with its part
            // along the plane's normal taken away. A ray along the normal has
            // no such direction and stays at the foot point.
            const tbVec3<double> across = dir - g * (dir.dot(g) / gg);
            const double length = across.length();
            point = length > 1e-12 ? foot + across * (reach / length) : foot;
        } else {
            const double d = (point - origin).length();
            if (d < fade) {
                const double u = 1.0 - d * (1.0 / fade);
                const double v = brightness * u * u;
                if (v > 0.0) intensity = v;
            }
        }
        // Before the first hit there is no plane (G is zero) and every point
        // is not a number; keep the vertex finite, at the lobe, unlit.
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2])) {
            point = origin;
            intensity = 0.0;
            planar = false;
        }
        m_vertIntensity[k] = float(intensity);
        m_verts[k] = point;
        if (trace)
            tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Setting lobe %s pt %d: (%g,%g,%g) br: %g", name, k,
                            point[0], point[1], point[2], intensity);
    }
    computeFootprintBounds(planar);
}

void taLightLobe::computeFootprintBounds(bool planar) {
    FootprintBounds& bounds = m_footprintBounds;
    tbVec3<double> center;
    for (const auto& vertex : m_verts) center += vertex;
    center *= 1.0 / 16.0;
    double radius2 = 0.0;
    for (const auto& vertex : m_verts) radius2 = std::max(radius2, (vertex - center).length2());
    // A hair more than the farthest vertex, so that rounding never leaves one outside.
    const double radius = std::sqrt(radius2) * (1.0 + 1e-9) + 1e-9;
    const bool finite =
        std::isfinite(center[0]) && std::isfinite(center[1]) && std::isfinite(center[2]) && std::isfinite(radius);
    bounds.center = finite ? center : tbVec3<double>();
    bounds.radius = finite ? radius : -1.0;
    // Each cell (corners k, k + 1, k + 5, k + 4 in turn) as the two triangles
    // from its first corner: the area of any projection of the cell, folded
    // or not, is at most theirs times the most the projection magnifies.
    double light = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int k = 4 * r + c;
            const tbVec3<double> side = m_verts[k + 1] - m_verts[k];
            const tbVec3<double> diagonal = m_verts[k + 5] - m_verts[k];
            const tbVec3<double> other = m_verts[k + 4] - m_verts[k];
            const double area = 0.5 * (side.cross(diagonal).length() + diagonal.cross(other).length());
            const double corners =
                double(m_vertIntensity[k]) + m_vertIntensity[k + 1] + m_vertIntensity[k + 4] + m_vertIntensity[k + 5];
            light += area * corners * 0.25;
        }
    bounds.planar = finite && planar && std::isfinite(light);
    const tbVec3<double> normal = bounds.planar ? m_groundPlane.normalized() : tbVec3<double>();
    for (int i = 0; i < 3; ++i) bounds.normal[i] = float(normal[i]);
    bounds.light = bounds.planar ? float(light) : 0.0f;
    bounds.peak = *std::max_element(m_vertIntensity, m_vertIntensity + 16);
}

void taLightLobe::computeTexMat() {
    // The matrix depends on the spread angle alone: made again only when that
    // changed (bit for bit, so that an angle that is not a number does not
    // count as a change every frame).
    if (m_texMatValid && std::memcmp(&m_texMatSpread, &m_spreadAngle, sizeof(float)) == 0) return;
    m_texMatValid = true;
    m_texMatSpread = m_spreadAngle;
    m_texMat.makeTranslate(0.5f, 0.5f, 0.4554f);
    tbMatrix<float> step;
    step.makeScale(0.5f, 0.5f, 0.5f);
    m_texMat.preMultiply(step);
    const float h = float(std::tan(double(m_spreadAngle) * tbMath<double>::DEG2RAD * 0.5));
    const float l = -h;
    const float w = h - l;
    const float projection[16] = {2.0f / w,
                                  0.0f,
                                  0.0f,
                                  0.0f,  //
                                  0.0f,
                                  2.0f / w,
                                  0.0f,
                                  0.0f,  //
                                  (l + h) / w,
                                  (l + h) / w,
                                  -1.0202020406723022f,
                                  -1.0f,
                                  0.0f,
                                  0.0f,
                                  -2.0202019214630127f,
                                  0.0f};
    m_texMat.preMultiply(tbMatrix<float>(projection));
}

// ---------------------------------------------------------------------------
// Culling and cull records

namespace {
// The key under which a traversal keeps its channel's lobe choice, and what
// it keeps when the channel has none (so that it is looked up once).
const char s_chooserKey = 0;
char s_noChooser = 0;
}  // namespace

tgTraversal::Result taLightLobe::cull(tgTraversalCull* traversal) const {
    if (!m_enable) return tgTraversal::RESULT_CONTINUE;
    // What the channel's choice reads of the lobe (its footprint's bounds,
    // colour, slot and priority): start fetching it before the look-ups.
    __builtin_prefetch(&m_footprintBounds);
    __builtin_prefetch(reinterpret_cast<const char*>(&m_footprintBounds) + 64);
    tgChannelBinMgr* manager = traversal ? traversal->getChannelBinMgr() : nullptr;
    if (!manager) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "Could not get channel bin manager for light lobe %s",
                        getNameOrEmpty());
        return tgTraversal::RESULT_CONTINUE;
    }
    tgChannelBin* bin = manager->getBin(taLightMap::getMapCreateBinID());
    if (!bin) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "Could not get channel bin for light lobe %s",
                        getNameOrEmpty());
        return tgTraversal::RESULT_CONTINUE;
    }
    // The channel's lobe choice, looked up by the first lobe of the traversal.
    void* chooser = traversal->getCullData(&s_chooserKey);
    if (!chooser) {
        chooser = taLightMap::getLobeChooser(traversal->getChannel(), bin);
        traversal->setCullData(&s_chooserKey, chooser ? chooser : &s_noChooser);
    }
    // Chosen after the traversal: a lobe the channel does not draw costs no record.
    if (chooser != &s_noChooser && taLightMap::addLobeCandidate(static_cast<taLightMapBudget*>(chooser), this))
        return tgTraversal::RESULT_CONTINUE;
    fileRecord(bin, 1.0f);
    return tgTraversal::RESULT_CONTINUE;
}

bool taLightLobe::fileRecord(tgChannelBin* bin, float weight) const {
    // The clone's own factory and texture, synced from the master (a clone
    // whose master has died keeps them until the next sync point unlinks it).
    CullRecordFactory* factory = m_cullRecordFactory.get();
    if (!factory) return false;  // a lobe made before its class: nothing to draw with
    // The footprint is copied below, after the factory's look-up: start
    // fetching it now so that the copy does not wait on memory.
    for (std::size_t offset = 0; offset < sizeof(m_verts); offset += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(m_verts) + offset);
    __builtin_prefetch(m_vertIntensity);
    auto* record = static_cast<CullRecord*>(factory->createRecord(0));
    if (!record) return false;

    if (&record->m_texMatElement.getMatrix(0) != &m_texMat) record->m_texMatElement.getMatrix(0) = m_texMat;
    tdTexture* texture = m_texture.get();
    record->m_textureElement.texture[0] = texture;
    record->m_textureElement.on[0] = texture != nullptr;
    record->m_heldTexture = texture;
    record->m_position = m_absPosition;
    record->m_orientation = m_absOrientation;
    std::memcpy(record->m_vertIntensity, m_vertIntensity, sizeof(m_vertIntensity));
    for (int k = 0; k < 16; ++k) record->m_verts[k] = m_verts[k];
    // The cull fills the colour afresh every frame; a full weight leaves it as it is.
    for (int i = 0; i < 3; ++i) record->m_color[i] = weight < 1.0f ? m_color[i] * weight : m_color[i];
    record->m_budgetSlot = m_budgetSlot;
    record->m_budgetSerial = m_budgetSerial;
    record->m_priority = m_priority;

    bin->insert(record, 0.0);
    // Once per lobe and channel: the name and frame are fetched only when the trace is shown.
    if (tbNotify::isShown(tbNotify::LEVEL_TRACE))
        tbNotify::print(tbNotify::LEVEL_TRACE, s_classType, "Added cull record for light lobe %s in frame %d",
                        getNameOrEmpty(), tgThread::resolveFrameNumber());
    return true;
}

taLightLobe::CullRecord::CullRecord()
    : m_vertIntensity{},
      m_intensityScale(1.0f),
      m_color{1.0f, 1.0f, 1.0f},
      m_budgetSlot(0),
      m_budgetSerial(0),
      m_priority(0) {}

taLightLobe::CullRecord::CullRecord(const CullRecord& other) : tgCullRecord(other) { *this = other; }

taLightLobe::CullRecord& taLightLobe::CullRecord::operator=(const CullRecord& other) {
    if (this == &other) return *this;
    tgCullRecord::operator=(other);
    m_texMatElement = other.m_texMatElement;
    std::memcpy(m_vertIntensity, other.m_vertIntensity, sizeof(m_vertIntensity));
    for (int k = 0; k < 16; ++k) m_verts[k] = other.m_verts[k];
    m_position = other.m_position;
    m_orientation = other.m_orientation;
    m_textureElement = other.m_textureElement;
    m_intensityScale = other.m_intensityScale;
    std::memcpy(m_color, other.m_color, sizeof(m_color));
    m_heldTexture = other.m_heldTexture;
    m_budgetSlot = other.m_budgetSlot;
    m_budgetSerial = other.m_budgetSerial;
    m_priority = other.m_priority;
    return *this;
}

taLightLobe::CullRecord::~CullRecord() = default;

void taLightLobe::CullRecord::recycle() {
    // Possibly the texture's last reference: on the draw thread that drew
    // it, so its OpenGL name goes with it.
    m_heldTexture.reset();
    tgCullRecord::recycle();
}

void taLightLobe::CullRecord::processDraw(tdDrawContext* context) {
    context->setElement(tdTransform::ElementTexture::Id, &m_texMatElement, false);
    context->setElement(tdTexture::Element::Id, &m_textureElement, false);
    const float red = m_color[0], green = m_color[1], blue = m_color[2];
    for (int s = 0; s < 3; ++s) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int c = 0; c < 4; ++c) {
            const int upper = 4 * s + c;
            const int lower = upper + 4;
            const float a = m_vertIntensity[upper] * m_intensityScale;
            const float b = m_vertIntensity[lower] * m_intensityScale;
            glColor3f(a * red, a * green, a * blue);
            glVertex3f(float(m_verts[upper][0]), float(m_verts[upper][1]), float(m_verts[upper][2]));
            glColor3f(b * red, b * green, b * blue);
            glVertex3f(float(m_verts[lower][0]), float(m_verts[lower][1]), float(m_verts[lower][2]));
        }
        glEnd();
    }
}

// ---------------------------------------------------------------------------
// Class type and registry

tbClassType* taLightLobe::getStaticClassType() { return s_classType; }
tbClassType* taLightLobe::getClassType() const { return s_classType; }
bool taLightLobe::isOfClassType(const tbClassType* type) const {
    return s_classType && s_classType->isOfClassType(type);
}
bool taLightLobe::isExactClassType(const tbClassType* type) const { return type && type == s_classType; }
int taLightLobe::getNodeId() const { return s_nodeId; }
int taLightLobe::getStaticNodeId() { return s_nodeId; }

unsigned int taLightLobe::size() { return Registry::size(s_classType); }
int taLightLobe::getNum() { return static_cast<int>(size()); }
bool taLightLobe::empty() { return Registry::empty(s_classType); }
taLightLobe* taLightLobe::find(const char* name) { return Registry::find(s_classType, name); }
taLightLobe* taLightLobe::find(const char* name, int index) { return Registry::find(s_classType, name, index); }
taLightLobe* taLightLobe::get(int index) { return Registry::get(s_classType, index); }
tbBase::ConstIteratorInstanceAdaptor<taLightLobe> taLightLobe::begin() { return Registry::begin(s_classType); }
tbBase::ConstIteratorInstanceAdaptor<taLightLobe> taLightLobe::end() { return Registry::end(s_classType); }

int taLightLobe::initializeClass() {
    if (!tgu::inInitializeClassSession()) return TB_FAILURE;
    if (!s_classType) {
        s_classType = Registry::createClassType("taLightLobe", taTransform::getStaticClassType(), &taLightLobe::create,
                                                true, true);
        s_nodeId = tgNode::registerNode(s_classType);
        s_cullRecordFactory = new CullRecordFactory;
        s_textureFactory = new tdTextureFactory;
    }
    configureParser();
    return TB_SUCCESS;
}

int taLightLobe::shutdownClass() {
    if (!s_classType) return TB_SUCCESS;
    tgNode::unregisterNode(s_classType);
    Registry::destroyClassType(s_classType);
    s_cullRecordFactory.reset();
    s_textureFactory.reset();
    return TB_SUCCESS;
}
