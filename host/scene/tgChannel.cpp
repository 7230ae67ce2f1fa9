/*
 * Keeps a channel's view settings and runs its cull, draw and recycle stages, either on the live
 * members or on a copy made for one frame. captureFrame fills a slot at the sync point, and
 * frameView() picks that slot from the calling thread, so the same getters serve the application
 * and the stages. cull() refreshes the bins, traverses the scene and runs the cull processors.
 * draw() then sets up OpenGL and runs the draw processors on either side of the clear, and
 * recycle() must come last because it empties the bins both stages read.
 */
#include "host/scene/tgChannel.h"

#include <atomic>
#include <cmath>

#ifndef GL_GLEXT_PROTOTYPES
// Has to be defined before GL/gl.h is included, since the headers test it when deciding whether to
// declare the extension functions.
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>

#include "host/base/tbClassRegistry.h"
#include "host/base/tbMath.h"
#include "host/base/tbNotify.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdFog.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgCullRecord.h"
#include "host/scene/tgNode.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"

using Registry = tbClassRegistry<tgChannel>;

namespace {
// Shared by the channels, so that each recycle() gets a number of its own to mark records with,
// whichever thread it runs on.
std::atomic<unsigned int> s_recycleToken{0};
// Hooks set on the application thread, read by the stages' threads.
std::atomic<tgChannel::DrawSetupHook> s_drawSetupHook{nullptr};
std::atomic<void*> s_drawSetupUser{nullptr};
std::atomic<tgChannel::FrameCaptureHook> s_frameCaptureHook{nullptr};
std::atomic<void*> s_frameCaptureUser{nullptr};
}  // namespace

// Owned by the channel and reused from frame to frame: the state, fog and bins made here stay with
// the slot, and captureFrame only overwrites their contents.
struct tgChannel::FrameView {
    explicit FrameView(tgChannel* channel)
        : state(new tdState), fog(new tdFog), bins(std::make_unique<tgChannelBinMgr>(channel)) {}
    Settings settings;
    // The window the frame is drawn into and its pixel extent, as they were
    // at the sync point (the frame loop holds the window for the frame).
    tgWindow* window = nullptr;
    // Left, right, bottom, top, in the order getCoordinates fills them. All four stay 0 without a
    // window, which makes the viewport empty.
    int extent[4] = {0, 0, 0, 0};
    // The scene's clone, or null; whether the channel had a scene.
    const tgNode* root = nullptr;
    // Kept apart from root, so that the warning in cull() depends on whether a scene was set and
    // not on whether it had a clone at the sync point.
    bool hasScene = false;
    // State 0 as it was, its fog element naming the frame's own fog, so the
    // draw (and the light map's passes, which tint the inherit fog for the
    // rest of the draw) never touch what the application changes meanwhile.
    tbRefPtr<tdState> state;
    // The fog element of state names this object, so it has to live as long as the slot's state
    // does.
    tbRefPtr<tdFog> fog;
    FrameSetup setup;
    std::unique_ptr<tgChannelBinMgr> bins;
    std::vector<tgCullRecord*> recycleList;
};

// Making the bin manager reads the default service manager's channel proxy at once, so that proxy
// has to exist before the first channel is created.
tgChannel::tgChannel() : m_state(new tdState), m_binMgr(std::make_unique<tgChannelBinMgr>(this)) {
    registerInstance(getStaticClassType());
}

tgChannel::~tgChannel() {
    unregisterInstance(getStaticClassType());
    // Takes the scene's root out of the clone graph, which would otherwise keep a root that this
    // channel added.
    setScene(nullptr);
}

// Slot numbers start at 1 and the array at 0: slot 3 gives m_frames[2]. Slot 0, a slot above
// MAX_FRAME_SLOTS and a slot not captured yet all give null, and callers then fall back to the
// channel's own members.
tgChannel::FrameView* tgChannel::frameView() const {
    const int slot = tgThread::getFrameSlot();
    return slot > 0 && slot <= MAX_FRAME_SLOTS ? m_frames[slot - 1].get() : nullptr;
}

// The setters write m_settings directly, while getters built on this read the slot's copy in a
// stage. A value set from a stage thread is therefore not seen there until the slot is captured
// again.
const tgChannel::Settings& tgChannel::settings() const {
    const FrameView* frame = frameView();
    return frame ? frame->settings : m_settings;
}

tgChannelBinMgr* tgChannel::getChannelBinMgr() const {
    const FrameView* frame = frameView();
    return frame ? frame->bins.get() : m_binMgr.get();
}

tgWindow* tgChannel::getWindow() const {
    const FrameView* frame = frameView();
    return frame ? frame->window : m_window;
}

const tgChannel::FrameSetup* tgChannel::getFrameSetup() const {
    const FrameView* frame = frameView();
    return frame ? &frame->setup : nullptr;
}

tbClassType* tgChannel::getStaticClassType() {
    static tbClassType* type =
        Registry::createClassType("tgChannel", tbBase::getStaticClassType(), nullptr, false, false);
    return type;
}
tbClassType* tgChannel::getClassType() const { return getStaticClassType(); }
unsigned int tgChannel::size() { return Registry::size(getStaticClassType()); }
tgChannel* tgChannel::get(int index) { return Registry::at(getStaticClassType(), index); }
tbBase::ConstIteratorInstanceAdaptor<tgChannel> tgChannel::begin() { return Registry::begin(getStaticClassType()); }
tbBase::ConstIteratorInstanceAdaptor<tgChannel> tgChannel::end() { return Registry::end(getStaticClassType()); }

void tgChannel::setDrawArea(double left, double right, double bottom, double top) {
    m_settings.area[0] = left;
    m_settings.area[1] = right;
    m_settings.area[2] = bottom;
    m_settings.area[3] = top;
}
void tgChannel::getDrawArea(double* left, double* right, double* bottom, double* top) const {
    const double* area = settings().area;
    // Null outputs are passed over here and in the other getters of this kind, so a caller can ask
    // for a single value.
    if (left) *left = area[0];
    if (right) *right = area[1];
    if (bottom) *bottom = area[2];
    if (top) *top = area[3];
}

void tgChannel::getViewport(int* x, int* y, int* width, int* height) const {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const double* area = m_settings.area;
    // Extent and area come from the same slot, so a window resized or an area changed after the
    // sync point cannot mix two frames.
    if (const FrameView* frame = frameView()) {
        x0 = frame->extent[0];
        x1 = frame->extent[1];
        y0 = frame->extent[2];
        y1 = frame->extent[3];
        area = frame->settings.area;
    } else if (m_window) {
        m_window->getCoordinates(&x0, &x1, &y0, &y1);
    }
    const double w = x1 - x0, h = y1 - y0;
    // The edges are rounded, not the sizes, so areas that share a fraction share a pixel edge. In
    // a window 1281 wide starting at 0, an edge at 0.5 rounds from 640.5 to 641: the left half
    // gets 641 pixels and the right half 640, with no gap or overlap.
    const int left = x0 + int(std::lround(area[0] * w));
    const int right = x0 + int(std::lround(area[1] * w));
    const int bottom = y0 + int(std::lround(area[2] * h));
    const int top = y0 + int(std::lround(area[3] * h));
    if (x) *x = left;
    if (y) *y = bottom;
    // An area whose edges are equal or reversed reports size 0, and draw() leaves such a channel
    // undrawn.
    if (width) *width = right > left ? right - left : 0;
    if (height) *height = top > bottom ? top - bottom : 0;
}

// This and setFrustum switch useFov, so the last one called decides. Only the angles are stored;
// getFrustum turns them into extents on each call, so later changes to the near plane or the draw
// area are followed.
void tgChannel::setFieldOfView(double horizontal, double vertical) {
    m_settings.useFov = true;
    m_settings.fov[0] = horizontal;
    m_settings.fov[1] = vertical;
}

void tgChannel::setFrustum(double left, double right, double bottom, double top) {
    m_settings.useFov = false;
    m_settings.extents[0] = left;
    m_settings.extents[1] = right;
    m_settings.extents[2] = bottom;
    m_settings.extents[3] = top;
}

void tgChannel::getFrustum(double* left, double* right, double* bottom, double* top) const {
    const Settings& s = settings();
    double l = s.extents[0], r = s.extents[1], b = s.extents[2], t = s.extents[3];
    // Extents given through setFrustum are returned as they are, so changing the near plane
    // afterwards also changes the opening angle. Fields of view keep their angle instead.
    if (s.useFov) {
        // Half the angle gives half the width on the near plane: 60 degrees at near 1 gives r =
        // tan(30) = 0.577 and l = -0.577.
        r = s.nearPlane * std::tan(s.fov[0] * 0.5 * tbMath<double>::DEG2RAD);
        l = -r;
        if (s.fov[1] > 0.0) {
            t = s.nearPlane * std::tan(s.fov[1] * 0.5 * tbMath<double>::DEG2RAD);
        } else {
            int w = 0, h = 0;
            getViewport(nullptr, nullptr, &w, &h);
            // Scales by the pixel aspect: r = 0.577 in an 800 by 600 viewport gives t = 0.433. An
            // empty viewport has no aspect, so the frustum becomes square, which also avoids a
            // division by zero.
            t = w > 0 && h > 0 ? r * double(h) / double(w) : r;
        }
        b = -t;
    }
    if (left) *left = l;
    if (right) *right = r;
    if (bottom) *bottom = b;
    if (top) *top = t;
}

void tgChannel::setNearFar(double nearPlane, double farPlane) {
    m_settings.nearPlane = nearPlane;
    m_settings.farPlane = farPlane;
}

void tgChannel::getProjection(tdTransform::ElementProjection* projection) const {
    double l, r, b, t;
    getFrustum(&l, &r, &b, &t);
    const Settings& s = settings();
    projection->makePerspective(float(l), float(r), float(b), float(t), float(s.nearPlane), float(s.farPlane));
}

void tgChannel::setViewMatrix(const tbMatrix<double>& eyeToWorld) {
    m_settings.view = eyeToWorld;
    // The inverse is computed here once and then only read. Code that changed view alone would
    // leave getViewMatrixInverse describing the previous eye.
    m_settings.viewInverse = eyeToWorld.getInverse();
}

void tgChannel::setView(const tbVec3<double>& position, const tbVec3<double>& hpr) {
    tbMatrix<double> m;
    m.makeRotate(hpr[0], hpr[1], hpr[2]);
    m.setTranslate(position[0], position[1], position[2]);
    setViewMatrix(m);
}

const tbMatrix<double>& tgChannel::getEyeAxesMatrix() {
    // Built on the first call and shared afterwards. With row vectors, the point (1, 2, 3) becomes
    // 1*(1,0,0) + 2*(0,0,-1) + 3*(0,1,0) = (1, 3, -2).
    static const tbMatrix<double> axes = [] {
        // Row-vector form: row i is the image of axis i. x -> x, y -> -z, z -> y.
        const double values[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        return tbMatrix<double>(values);
    }();
    return axes;
}

// A point p is on the inner side of a plane when normal.dot(p) + distance is positive. With near
// 1, the eye-frame point (0, 5, 0) gives 5 - 1 = 4 for the near plane.
void tgChannel::getWorldFrustumPlanes(tbPlane<double> planes[6]) const {
    double l, r, b, t;
    getFrustum(&l, &r, &b, &t);
    const Settings& s = settings();
    // Each side normal is perpendicular to the edge it bounds: the left plane holds the point (l,
    // n, 0), and (n, -l, 0) dotted with it is n*l - l*n = 0. For l = -1 and n = 1 the normal is
    // (1, 1, 0), which points to the right and forward, into the view.
    const double n = s.nearPlane;
    // Eye frame: x right, y forward, z up; normals point inwards.
    tbVec3<double> normals[6] = {{n, -l, 0.0}, {-n, r, 0.0}, {0.0, -b, n}, {0.0, t, -n}, {0, 1, 0}, {0, -1, 0}};
    double distances[6] = {0, 0, 0, 0, -s.nearPlane, s.farPlane};
    const tbMatrix<double>& view = s.view;
    const tbVec3<double> eye = view.getTranslate();
    for (int i = 0; i < 6; ++i) {
        const double len = normals[i].normalize();
        // The side planes pass through the eye, so their distance stays 0. The near and far
        // normals already have length 1, so the division leaves their distances as they are.
        if (len > 0.0 && i >= 4) distances[i] /= len;
        // A point of the plane and its normal, carried into the world.
        const tbVec3<double> pointEye = normals[i] * -distances[i];
        // Turning a normal like an ordinary vector is right only because the view matrix is rigid;
        // with scale or shear the planes would tilt.
        const tbVec3<double> normalWorld = view.transformVector(normals[i]);
        const tbVec3<double> pointWorld = view.transformPoint(pointEye);
        planes[i].normal = normalWorld;
        // The side planes use the eye's world position, which lies on all four of them. Near and
        // far use their own point, which in the eye frame is (0, near, 0) or (0, far, 0).
        planes[i].distance = -normalWorld.dot(i < 4 ? eye : pointWorld);
    }
}

void tgChannel::setClearColor(float r, float g, float b, float a) {
    m_settings.clearColor[0] = r;
    m_settings.clearColor[1] = g;
    m_settings.clearColor[2] = b;
    m_settings.clearColor[3] = a;
}
void tgChannel::getClearColor(float* r, float* g, float* b, float* a) const {
    const float* color = settings().clearColor;
    if (r) *r = color[0];
    if (g) *g = color[1];
    if (b) *b = color[2];
    if (a) *a = color[3];
}

tdState* tgChannel::getState(int index) const {
    if (index != 0) return nullptr;
    const FrameView* frame = frameView();
    return frame ? frame->state.get() : m_state.get();
}

void tgChannel::captureFrame(int slot) {
    if (slot < 1 || slot > MAX_FRAME_SLOTS) return;
    std::unique_ptr<FrameView>& frame = m_frames[slot - 1];
    // Made on the first capture, so a channel holds only as many slots as the frame loop has used.
    if (!frame) frame = std::make_unique<FrameView>(this);
    frame->settings = m_settings;
    frame->window = m_window;
    // Reset first because getCoordinates runs only with a window; otherwise a channel that lost
    // its window would keep the extent of an earlier frame.
    frame->extent[0] = frame->extent[1] = frame->extent[2] = frame->extent[3] = 0;
    if (m_window) m_window->getCoordinates(&frame->extent[0], &frame->extent[1], &frame->extent[2], &frame->extent[3]);
    frame->hasScene = m_scene != nullptr;
    frame->root = m_scene ? m_scene->getClone(tgNode::CULL_CLONE_INDEX) : nullptr;
    // State 0 with its fog: a fog element names the frame's own copy.
    frame->state->copyFrom(*m_state);
    if (const auto* fogElement = static_cast<const tdFog::Element*>(frame->state->getElement(tdFog::Element::Id))) {
        if (fogElement->fog) {
            // The copied element still names the application's fog. Its values go into the slot's
            // fog first, then the element is set again with the pointer changed.
            frame->fog->copyFrom(*fogElement->fog);
            tdFog::Element own = *fogElement;
            own.fog = frame->fog.get();
            frame->state->setElement(tdFog::Element::Id, &own);
        }
    }
    // Cleared for each frame, so values from the slot's previous use do not survive when no hook
    // is installed or the hook writes nothing.
    frame->setup = FrameSetup();
    if (FrameCaptureHook hook = s_frameCaptureHook.load(std::memory_order_acquire))
        hook(this, &frame->setup, s_frameCaptureUser.load(std::memory_order_relaxed));
}

void tgChannel::setScene(tgNode* scene) {
    // Keeps addRoot and removeRoot paired: setting the scene already shown adds no second root.
    // The channel itself holds a plain pointer to the scene.
    if (scene == m_scene) return;
    if (scene) tgCloneGraph::instance()->addRoot(scene);
    if (m_scene) tgCloneGraph::instance()->removeRoot(m_scene);
    m_scene = scene;
}

void tgChannel::cull() {
    const FrameView* frame = frameView();
    if (frame ? frame->settings.skip : m_settings.skip) return;
    const bool hasScene = frame ? frame->hasScene : m_scene != nullptr;
    if (!hasScene && !m_reportedNoScene)
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, getClassType(),
                        "channel '%s' has no scene: it shows only its clear colour", getNameOrEmpty());
    m_reportedNoScene = !hasScene;
    tgChannelBinMgr* bins = frame ? frame->bins.get() : m_binMgr.get();
    // Comes before the traversal so that bins reserved since the last cull exist by then. It
    // returns at once when the proxy's version is unchanged.
    bins->refresh();
    const tgNode* root = frame ? frame->root : (m_scene ? m_scene->getClone(tgNode::CULL_CLONE_INDEX) : nullptr);
    // The traversal object belongs to the channel and not to a slot, so culls of one channel have
    // to run one after another, even for different frames.
    m_traversal.traverse(this, root);
    for (int i = 0, n = bins->getNumBins(); i < n; ++i) {
        tgChannelBin* bin = bins->getBinInOrder(i);
        const tgChannelProxyBinInfo* info = bin->getInfo();
        // begin() sorts the bin if needed, so processors see the records in bin order. If the
        // first processor inserts into this bin, the begin() for the second sorts it again.
        if (info->cullProcessor) info->cullProcessor->process(bin->begin(), bin->end(), this);
        if (info->cullProcessor2) info->cullProcessor2->process(bin->begin(), bin->end(), this);
    }
}

void tgChannel::runDrawProcessors(tdDrawContext* context, tgChannelBin* bin) {
    const tgChannelProxyBinInfo* info = bin->getInfo();
    if (info->drawProcessor) info->drawProcessor->process(context, bin->begin(), bin->end(), this);
    if (info->drawProcessor2) info->drawProcessor2->process(context, bin->begin(), bin->end(), this);
}

void tgChannel::setDrawSetupHook(DrawSetupHook hook, void* user) {
    // The user pointer is stored before the hook's release store. A thread that loads the new hook
    // with acquire therefore also sees the pointer that belongs to it; in the other order it could
    // call the new hook with the old pointer.
    s_drawSetupUser.store(user, std::memory_order_relaxed);
    s_drawSetupHook.store(hook, std::memory_order_release);
}

void tgChannel::setFrameCaptureHook(FrameCaptureHook hook, void* user) {
    s_frameCaptureUser.store(user, std::memory_order_relaxed);
    s_frameCaptureHook.store(hook, std::memory_order_release);
}

void tgChannel::draw(tdDrawContext* context) {
    if (getSkip() || !context) return;
    int x, y, w, h;
    getViewport(&x, &y, &w, &h);
    if (w <= 0 || h <= 0) return;
    glViewport(x, y, w, h);
    tdTransform::ElementProjection projection;
    getProjection(&projection);
    context->setElement(tdTransform::ElementProjection::Id, &projection, false);
    context->setInheritState(getState(0));
    if (DrawSetupHook hook = s_drawSetupHook.load(std::memory_order_acquire))
        hook(this, context, s_drawSetupUser.load(std::memory_order_relaxed));

    tgChannelBinMgr* bins = getChannelBinMgr();
    const int n = bins->getNumBins();
    int i = 0;
    // Relies on the bin order being ascending by order value. With orders -2, -1, 0, 5 this loop
    // runs positions 0 and 1 and leaves i at 2, where the loop after the clear goes on.
    for (; i < n && bins->getBinInOrder(i)->getOrder() < 0; ++i) runDrawProcessors(context, bins->getBinInOrder(i));

    // Clear the draw area only. Depth writes and the colour mask must be on
    // for the clear to reach the buffers; what the early bins left is erased.
    tdDepthWrite::Element depthWrite;
    depthWrite.on = true;
    context->setElement(tdDepthWrite::Element::Id, &depthWrite, false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glScissor(x, y, w, h);
    // glClear ignores the viewport but obeys the scissor box. Without the test it would wipe the
    // whole window, including areas other channels have drawn.
    glEnable(GL_SCISSOR_TEST);
    const float* clearColor = settings().clearColor;
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    for (; i < n; ++i) runDrawProcessors(context, bins->getBinInOrder(i));
}

// Unlike cull() and draw() this has no skip test, so records still in the bins are handed back
// even when the channel is skipped.
void tgChannel::recycle() {
    unsigned int token = s_recycleToken.fetch_add(1, std::memory_order_relaxed) + 1;
    // Zero is passed over, so no record is ever marked with it. When the counter stands at
    // 4294967295 the sum wraps to 0, and the second fetch gives 1. Relaxed order is enough, as
    // only the uniqueness of the number matters.
    if (token == 0) token = s_recycleToken.fetch_add(1, std::memory_order_relaxed) + 1;
    // Gather first, recycle after: a record filed into two bins is handed
    // back once, and nothing reads a record once its factory has it again.
    FrameView* frame = frameView();
    tgChannelBinMgr* bins = frame ? frame->bins.get() : m_binMgr.get();
    std::vector<tgCullRecord*>& list = frame ? frame->recycleList : m_recycleList;
    list.clear();
    for (int i = 0, n = bins->getNumBins(); i < n; ++i) {
        tgChannelBin* bin = bins->getBinInOrder(i);
        for (tgCullRecord* record : bin->getRecords()) {
            // A record filed in two bins is listed at the first; at the second its mark already
            // equals the token.
            if (record->m_recycleMark == token) continue;
            record->m_recycleMark = token;
            list.push_back(record);
        }
        // The bins are emptied before the records are handed back, so they hold no pointer to a
        // record its factory may give out again.
        bin->clear();
    }
    // Handed back last first: the factories' pools are stacks, so the next
    // cull takes the records out again in the order they were filed, and
    // the records of a frame are walked in the same direction as its nodes
    // (handed back first first, a pool hands them out reversed every other
    // frame, and those frames cull about a tenth slower). The last gathered
    // are also the ones still in the cache.
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->recycle();
    // Drops the pointers but keeps the vector's capacity for the next frame.
    list.clear();
}

// The destructor is protected, so outside code cannot delete the channel directly.
tgChannel* tgChannel::create() { return new tgChannel; }
