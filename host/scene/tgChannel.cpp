#include "host/scene/tgChannel.h"

#include <atomic>
#include <cmath>

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>

#include "host/base/tbClassRegistry.h"
#include "host/base/tbMath.h"
#include "host/base/tbNotify.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgCullRecord.h"
#include "host/scene/tgNode.h"
#include "host/scene/tgWindow.h"

using Registry = tbClassRegistry<tgChannel>;

namespace {
std::atomic<unsigned int> s_recycleToken{0};
}

tgChannel::tgChannel() : m_state(new tdState), m_binMgr(std::make_unique<tgChannelBinMgr>(this)) {
    registerInstance(getStaticClassType());
}

tgChannel::~tgChannel() {
    unregisterInstance(getStaticClassType());
    setScene(nullptr);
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
    m_area[0] = left;
    m_area[1] = right;
    m_area[2] = bottom;
    m_area[3] = top;
}
void tgChannel::getDrawArea(double* left, double* right, double* bottom, double* top) const {
    if (left) *left = m_area[0];
    if (right) *right = m_area[1];
    if (bottom) *bottom = m_area[2];
    if (top) *top = m_area[3];
}

void tgChannel::getViewport(int* x, int* y, int* width, int* height) const {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (m_window) m_window->getCoordinates(&x0, &x1, &y0, &y1);
    const double w = x1 - x0, h = y1 - y0;
    const int left = x0 + int(std::lround(m_area[0] * w));
    const int right = x0 + int(std::lround(m_area[1] * w));
    const int bottom = y0 + int(std::lround(m_area[2] * h));
    const int top = y0 + int(std::lround(m_area[3] * h));
    if (x) *x = left;
    if (y) *y = bottom;
    if (width) *width = right > left ? right - left : 0;
    if (height) *height = top > bottom ? top - bottom : 0;
}

void tgChannel::setFieldOfView(double horizontal, double vertical) {
    m_useFov = true;
    m_fov[0] = horizontal;
    m_fov[1] = vertical;
}

void tgChannel::setFrustum(double left, double right, double bottom, double top) {
    m_useFov = false;
    m_extents[0] = left;
    m_extents[1] = right;
    m_extents[2] = bottom;
    m_extents[3] = top;
}

void tgChannel::getFrustum(double* left, double* right, double* bottom, double* top) const {
    double l = m_extents[0], r = m_extents[1], b = m_extents[2], t = m_extents[3];
    if (m_useFov) {
        r = m_near * std::tan(m_fov[0] * 0.5 * tbMath<double>::DEG2RAD);
        l = -r;
        if (m_fov[1] > 0.0) {
            t = m_near * std::tan(m_fov[1] * 0.5 * tbMath<double>::DEG2RAD);
        } else {
            int w = 0, h = 0;
            getViewport(nullptr, nullptr, &w, &h);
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
    m_near = nearPlane;
    m_far = farPlane;
}

void tgChannel::getProjection(tdTransform::ElementProjection* projection) const {
    double l, r, b, t;
    getFrustum(&l, &r, &b, &t);
    projection->makePerspective(float(l), float(r), float(b), float(t), float(m_near), float(m_far));
}

void tgChannel::setViewMatrix(const tbMatrix<double>& eyeToWorld) {
    m_view = eyeToWorld;
    m_viewInverse = eyeToWorld.getInverse();
}

void tgChannel::setView(const tbVec3<double>& position, const tbVec3<double>& hpr) {
    tbMatrix<double> m;
    m.makeRotate(hpr[0], hpr[1], hpr[2]);
    m.setTranslate(position[0], position[1], position[2]);
    setViewMatrix(m);
}

const tbMatrix<double>& tgChannel::getEyeAxesMatrix() {
    static const tbMatrix<double> axes = [] {
        // Row-vector form: row i is the image of axis i. x -> x, y -> -z, z -> y.
        const double values[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        return tbMatrix<double>(values);
    }();
    return axes;
}

void tgChannel::getWorldFrustumPlanes(tbPlane<double> planes[6]) const {
    double l, r, b, t;
    getFrustum(&l, &r, &b, &t);
    const double n = m_near;
    // Eye frame: x right, y forward, z up; normals point inwards.
    tbVec3<double> normals[6] = {{n, -l, 0.0}, {-n, r, 0.0}, {0.0, -b, n}, {0.0, t, -n}, {0, 1, 0}, {0, -1, 0}};
    double distances[6] = {0, 0, 0, 0, -m_near, m_far};
    const tbVec3<double> eye = m_view.getTranslate();
    for (int i = 0; i < 6; ++i) {
        const double len = normals[i].normalize();
        if (len > 0.0 && i >= 4) distances[i] /= len;
        // A point of the plane and its normal, carried into the world.
        const tbVec3<double> pointEye = normals[i] * -distances[i];
        const tbVec3<double> normalWorld = m_view.transformVector(normals[i]);
        const tbVec3<double> pointWorld = m_view.transformPoint(pointEye);
        planes[i].normal = normalWorld;
        planes[i].distance = -normalWorld.dot(i < 4 ? eye : pointWorld);
    }
}

void tgChannel::setClearColor(float r, float g, float b, float a) {
    m_clearColor[0] = r;
    m_clearColor[1] = g;
    m_clearColor[2] = b;
    m_clearColor[3] = a;
}
void tgChannel::getClearColor(float* r, float* g, float* b, float* a) const {
    if (r) *r = m_clearColor[0];
    if (g) *g = m_clearColor[1];
    if (b) *b = m_clearColor[2];
    if (a) *a = m_clearColor[3];
}

tdState* tgChannel::getState(int index) const { return index == 0 ? m_state.get() : nullptr; }

void tgChannel::setScene(tgNode* scene) {
    if (scene == m_scene) return;
    if (scene) tgCloneGraph::instance()->addRoot(scene);
    if (m_scene) tgCloneGraph::instance()->removeRoot(m_scene);
    m_scene = scene;
}

void tgChannel::cull() {
    if (m_skip) return;
    if (!m_scene && !m_reportedNoScene)
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, getClassType(),
                        "channel '%s' has no scene: it shows only its clear colour", getNameOrEmpty());
    m_reportedNoScene = !m_scene;
    m_binMgr->refresh();
    const tgNode* root = m_scene ? m_scene->getClone(tgNode::CULL_CLONE_INDEX) : nullptr;
    m_traversal.traverse(this, root);
    for (int i = 0, n = m_binMgr->getNumBins(); i < n; ++i) {
        tgChannelBin* bin = m_binMgr->getBinInOrder(i);
        const tgChannelProxyBinInfo* info = bin->getInfo();
        if (info->cullProcessor) info->cullProcessor->process(bin->begin(), bin->end(), this);
        if (info->cullProcessor2) info->cullProcessor2->process(bin->begin(), bin->end(), this);
    }
}

void tgChannel::runDrawProcessors(tdDrawContext* context, tgChannelBin* bin) {
    const tgChannelProxyBinInfo* info = bin->getInfo();
    if (info->drawProcessor) info->drawProcessor->process(context, bin->begin(), bin->end(), this);
    if (info->drawProcessor2) info->drawProcessor2->process(context, bin->begin(), bin->end(), this);
}

namespace {
tgChannel::DrawSetupHook s_drawSetupHook = nullptr;
void* s_drawSetupUser = nullptr;
}  // namespace

void tgChannel::setDrawSetupHook(DrawSetupHook hook, void* user) {
    s_drawSetupHook = hook;
    s_drawSetupUser = user;
}

void tgChannel::draw(tdDrawContext* context) {
    if (m_skip || !context) return;
    int x, y, w, h;
    getViewport(&x, &y, &w, &h);
    if (w <= 0 || h <= 0) return;
    glViewport(x, y, w, h);
    tdTransform::ElementProjection projection;
    getProjection(&projection);
    context->setElement(tdTransform::ElementProjection::Id, &projection, false);
    context->setInheritState(m_state.get());
    if (s_drawSetupHook) s_drawSetupHook(this, context, s_drawSetupUser);

    const int n = m_binMgr->getNumBins();
    int i = 0;
    for (; i < n && m_binMgr->getBinInOrder(i)->getOrder() < 0; ++i)
        runDrawProcessors(context, m_binMgr->getBinInOrder(i));

    // Clear the draw area only. Depth writes and the colour mask must be on
    // for the clear to reach the buffers; what the early bins left is erased.
    tdDepthWrite::Element depthWrite;
    depthWrite.on = true;
    context->setElement(tdDepthWrite::Element::Id, &depthWrite, false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glScissor(x, y, w, h);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(m_clearColor[0], m_clearColor[1], m_clearColor[2], m_clearColor[3]);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    for (; i < n; ++i) runDrawProcessors(context, m_binMgr->getBinInOrder(i));
}

void tgChannel::recycle() {
    unsigned int token = s_recycleToken.fetch_add(1, std::memory_order_relaxed) + 1;
    if (token == 0) token = s_recycleToken.fetch_add(1, std::memory_order_relaxed) + 1;
    // Gather first, recycle after: a record filed into two bins is handed
    // back once, and nothing reads a record once its factory has it again.
    m_recycleList.clear();
    for (int i = 0, n = m_binMgr->getNumBins(); i < n; ++i) {
        tgChannelBin* bin = m_binMgr->getBinInOrder(i);
        for (tgCullRecord* record : bin->getRecords()) {
            if (record->m_recycleMark == token) continue;
            record->m_recycleMark = token;
            m_recycleList.push_back(record);
        }
        bin->clear();
    }
    // Handed back last first: the factories' pools are stacks, so the next
    // cull takes the records out again in the order they were filed, and
    // the records of a frame are walked in the same direction as its nodes
    // (handed back first first, a pool hands them out reversed every other
    // frame, and those frames cull about a tenth slower). The last gathered
    // are also the ones still in the cache.
    for (auto it = m_recycleList.rbegin(); it != m_recycleList.rend(); ++it) (*it)->recycle();
    m_recycleList.clear();
}

tgChannel* tgChannel::create() { return new tgChannel; }
