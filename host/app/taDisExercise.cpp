#include "host/app/taDisExercise.h"

#include <cmath>
#include <cstdio>

#include "host/app/taCoordConverter.h"
#include "host/app/taPositionable.h"
#include "host/app/taScene.h"
#include "host/app/taTransform.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/base/tbTime.h"
#include "host/net/tnDisReceiver.h"
#include "host/scene/tgNode.h"

namespace {

// The clone-graph mask children are added with: every graph but graph 2, as
// the host's own code and the module add them.
constexpr unsigned int kChildMask = tgNode::CHILD_MASK_DEFAULT;

const char* const kStatNames[] = {"update time",      "entities",       "datagrams",        "pdus applied",
                                  "bad datagrams",    "other exercise", "entities entered", "entities left",
                                  "entities refused", "kernel drops",   "frames at limit"};

// An entity's id as messages show it: site:application:entity.
struct IdText {
    char text[24];
    explicit IdText(const tnDisEntityId& id) {
        std::snprintf(text, sizeof text, "%u:%u:%u", unsigned(id.site), unsigned(id.application), unsigned(id.entity));
    }
};

// True when type is the class named, or derives from it. By name, so that
// the class of a module that the host knows nothing of can be named.
bool isOfClassNamed(const tbClassType* type, const std::string& name) {
    for (; type; type = type->getParent())
        if (name == type->getName()) return true;
    return false;
}

bool isFinite(const tbVec3<double>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// True when node is scene or one of its ancestors: copying such a model into
// the scene would put the scene inside itself.
bool containsNode(const tgNode* model, const tgNode* scene) {
    std::vector<const tgNode*> pending{scene};
    while (!pending.empty()) {
        const tgNode* node = pending.back();
        pending.pop_back();
        if (node == model) return true;
        for (int i = 0; i < node->getNumParents(); ++i) pending.push_back(node->getParent(i));
    }
    return false;
}

}  // namespace

bool taDisExercise::EntityTypePattern::matches(const tnDisEntityType& type) const {
    return (kind == 0 || kind == type.kind) && (domain == 0 || domain == type.domain) &&
           (country == 0 || country == type.country) && (category == 0 || category == type.category);
}

taDisExercise::taDisExercise(int capacity) : m_listener(this) {
    static_assert(sizeof(kStatNames) / sizeof(kStatNames[0]) == STAT_COUNT, "a name for every statistic");
    m_converter = new taCoordConverter;
    m_receiver = new tnDisReceiver(capacity);
    m_entities.resize(std::size_t(m_receiver->getEntityTable().getCapacity()));
    m_receiver->getEntityTable().setListener(&m_listener);
    registerInstance(getStaticClassType());
}

taDisExercise::~taDisExercise() {
    // Every copy leaves the scene while the exercise can still hear it go.
    stop();
    m_receiver->getEntityTable().setListener(nullptr);
    m_receiver->close();
    if (m_stats) tbStat::erase(this);
    unregisterInstance(getStaticClassType());
}

taDisExercise* taDisExercise::create() { return new taDisExercise; }

tbClassType* taDisExercise::getStaticClassType() {
    static tbClassType* type = new tbClassType("taDisExercise", tbBase::getStaticClassType(),
                                               tbFunctorR<tbBase*>([]() -> tbBase* { return create(); }), true, false);
    return type;
}
tbClassType* taDisExercise::getClassType() const { return getStaticClassType(); }

tbBase::ConstIteratorInstanceAdaptor<taDisExercise> taDisExercise::begin() {
    return ConstIteratorInstanceImpl(getStaticClassType());
}
tbBase::ConstIteratorInstanceAdaptor<taDisExercise> taDisExercise::end() {
    const tbClassType* type = getStaticClassType();
    return ConstIteratorInstanceImpl(type, type->end_instance());
}

void taDisExercise::setOrigin(double latitude, double longitude, double height) {
    m_origin.set(latitude, longitude, height);
    m_converter->setGeodeticOrigin(m_origin);
}

void taDisExercise::setScene(tgNode* scene) {
    m_scene = scene;
    m_startFailed = false;
}

int taDisExercise::addEntityModel(const EntityTypePattern& pattern, tgNode* model) {
    const bool inRange = pattern.kind >= 0 && pattern.kind <= 255 && pattern.domain >= 0 && pattern.domain <= 255 &&
                         pattern.country >= 0 && pattern.country <= 65535 && pattern.category >= 0 &&
                         pattern.category <= 255;
    if (!model || !inRange) return TB_FAILURE;
    m_models.push_back(Model{pattern, model});
    return TB_SUCCESS;
}

tgNode* taDisExercise::getEntityModel(int index) const {
    return index >= 0 && index < getNumEntityModels() ? m_models[std::size_t(index)].node.get() : nullptr;
}

const taDisExercise::EntityTypePattern* taDisExercise::getEntityTypePattern(int index) const {
    return index >= 0 && index < getNumEntityModels() ? &m_models[std::size_t(index)].pattern : nullptr;
}

int taDisExercise::findEntityModel(const tnDisEntityType& type) const {
    for (std::size_t i = 0; i < m_models.size(); ++i)
        if (m_models[i].node && m_models[i].pattern.matches(type)) return int(i);
    return -1;
}

void taDisExercise::setTimeout(double seconds) { m_receiver->getEntityTable().setTimeout(seconds); }
double taDisExercise::getTimeout() const { return m_receiver->getEntityTable().getTimeout(); }

void taDisExercise::setLightClass(const char* className) { m_lightClass = className ? className : ""; }

int taDisExercise::start() {
    if (m_started) return TB_SUCCESS;
    if (!m_scene) {
        auto first = taScene::begin();
        if (first != taScene::end()) m_scene = *first;
    }
    if (!m_scene) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "taDisExercise %s: there is no scene to place entities in", getNameOrEmpty());
        m_startFailed = true;
        return TB_FAILURE;
    }
    // The scene's frame is the exercise's east-north-up frame, so that
    // whoever asks the scene's converter agrees with the entities' places.
    if (taScene* scene = dynamic_cast<taScene*>(m_scene.get())) scene->getCoordConverter()->setGeodeticOrigin(m_origin);

    for (Model& model : m_models) {
        if (!model.node) continue;
        if (containsNode(model.node, m_scene)) {
            tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                            "taDisExercise %s: model '%s' holds the scene '%s'; its entities are not drawn",
                            getNameOrEmpty(), model.node->getNameOrEmpty(), m_scene->getNameOrEmpty());
            model.node.reset();
            continue;
        }
        // A template: only its copies are drawn.
        while (model.node->getNumParents() > 0) model.node->getParent(0)->removeChild(model.node, kChildMask);
    }
    m_started = true;
    return TB_SUCCESS;
}

void taDisExercise::stop() {
    m_receiver->getEntityTable().clear();
    m_started = false;
}

int taDisExercise::open(const char* address, int port) {
    if (start() != TB_SUCCESS) return TB_FAILURE;
    if (m_receiver->open(address, port) != TB_SUCCESS) return TB_FAILURE;
    registerStatistics();
    return TB_SUCCESS;
}

void taDisExercise::close() { m_receiver->close(); }
bool taDisExercise::isOpen() const { return m_receiver->isOpen(); }
int taDisExercise::getPort() const { return m_receiver->getPort(); }
void taDisExercise::setExerciseId(int id) { m_receiver->setExercise(id); }
int taDisExercise::getExerciseId() const { return m_receiver->getExercise(); }

int taDisExercise::getNumEntities() const { return m_receiver->getEntityTable().getCount(); }

tgNode* taDisExercise::findEntityNode(const tnDisEntityId& id) const {
    const int slot = m_receiver->getEntityTable().find(id);
    return slot >= 0 ? m_entities[std::size_t(slot)].root.get() : nullptr;
}

int taDisExercise::getEntityLights(const tnDisEntityId& id) const {
    const int slot = m_receiver->getEntityTable().find(id);
    return slot >= 0 ? m_entities[std::size_t(slot)].lightsOn : -1;
}

void taDisExercise::update(double now) {
    const double begin = tbTime::get();
    // Tried once: a frame loop must not repeat the warning every frame.
    if (!m_started && !m_startFailed) start();
    m_receiver->receive(now);
    makePendingCopies(m_maxCopiesPerFrame, now);
    place(now);
    recordStatistics(tbTime::get() - begin);
}

void taDisExercise::applyDatagram(const uint8_t* data, std::size_t size, double now) {
    if (!m_started && !m_startFailed) start();
    m_receiver->applyDatagram(data, size, now);
    makePendingCopies(m_numPending, now);
}

void taDisExercise::place(double now) {
    const tnDisEntityTable& table = m_receiver->getEntityTable();
    for (int i = 0; i < table.getCount(); ++i) {
        const int slot = table.getSlot(i);
        Entity& entity = m_entities[std::size_t(slot)];
        if (!entity.placed) continue;
        tnDisDeadReckoning::State dr;
        if (!table.extrapolate(slot, now, &dr)) continue;
        taPositionable::StateVector state = entity.placed->getStateVector();
        state.position = m_converter->geocentricToDatabase(dr.location);
        state.orientation = m_converter->geocentricOrientationToDatabase(dr.orientation);
        state.velocity = m_converter->geocentricVectorToDatabase(dr.velocity);
        // With a long timeout finite PDUs can reckon past what a double
        // holds (a huge acceleration over hours); such an entity keeps its
        // last place.
        if (!isFinite(state.position) || !isFinite(state.orientation) || !isFinite(state.velocity)) continue;
        entity.placed->setStateVector(state);
    }
}

// ---- entities entering and leaving ------------------------------------------

void taDisExercise::TableListener::entityEntered(int slot, tnDisEntityTable::Entry& entry) {
    m_owner->enter(slot, entry.state);
}

void taDisExercise::TableListener::entityUpdated(int slot, tnDisEntityTable::Entry& entry) {
    m_owner->applyLights(m_owner->m_entities[std::size_t(slot)], entry.state);
}

void taDisExercise::TableListener::entityLeft(int slot, tnDisEntityTable::Entry&,
                                              tnDisEntityTable::LeaveReason reason) {
    m_owner->leave(slot, reason);
}

void taDisExercise::enter(int slot, const tnDisEntityState& state) {
    ++m_counts[COUNT_ENTERED];
    Entity& entity = m_entities[std::size_t(slot)];
    entity = Entity();
    const tnDisEntityType& type = state.entityType;
    const int index = m_started && m_scene ? findEntityModel(type) : -1;
    if (index < 0) {
        ++m_counts[COUNT_UNMODELLED];
        const IdText id(state.entityId);
        tbNotify::print(tbNotify::LEVEL_NOTICE, getStaticClassType(),
                        "taDisExercise %s: entity %s of type %u.%u.%u.%u has no model", getNameOrEmpty(), id.text,
                        unsigned(type.kind), unsigned(type.domain), unsigned(type.country), unsigned(type.category));
        return;
    }
    entity.model = index;
    ++m_numPending;
}

void taDisExercise::makePendingCopies(int count, double now) {
    const tnDisEntityTable& table = m_receiver->getEntityTable();
    for (int i = 0; i < table.getCount() && m_numPending > 0 && count > 0; ++i) {
        const int slot = table.getSlot(i);
        if (m_entities[std::size_t(slot)].model < 0) continue;
        makeCopy(slot, now);
        --count;
    }
}

void taDisExercise::makeCopy(int slot, double now) {
    Entity& entity = m_entities[std::size_t(slot)];
    const Model& mapping = m_models[std::size_t(entity.model)];
    entity.model = -1;
    --m_numPending;
    const tnDisEntityTable::Entry* entry = m_receiver->getEntityTable().getEntry(slot);
    const tgNode* model = mapping.node.get();
    if (!entry || !model) return;
    const tnDisEntityState& state = entry->state;
    const IdText id(state.entityId);
    tgu::Options options;
    tbRefPtr<tgNode> copy = model->makeCopy(options);
    if (!copy) {
        ++m_counts[COUNT_COPY_FAILED];
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "taDisExercise %s: cannot copy model '%s' for entity %s", getNameOrEmpty(),
                        model->getNameOrEmpty(), id.text);
        return;
    }

    // The exercise moves the copy; whatever moved the template must not.
    tbRefPtr<tgNode> root = copy;
    taPositionable* placed = dynamic_cast<taPositionable*>(copy.get());
    if (placed) {
        placed->setStrategy(nullptr);
        placed->setExtrapolationTime(0.0);
    } else {
        tbRefPtr<taTransform> transform = taTransform::create();
        if (!transform || transform->addChild(copy, -1, kChildMask) != TB_SUCCESS) {
            ++m_counts[COUNT_COPY_FAILED];
            return;
        }
        root = transform.get();
        placed = transform.get();
    }
    const std::string name = std::string(model->getNameOrEmpty()) + " " + id.text;
    root->setName(name.c_str(), true);

    if (!m_lightClass.empty()) {
        std::vector<tgNode*> pending{copy.get()};
        while (!pending.empty()) {
            tgNode* node = pending.back();
            pending.pop_back();
            if (isOfClassNamed(node->getClassType(), m_lightClass))
                entity.lights.push_back(Light{node, node->getCullMask()});
            for (int i = node->getNumChildren() - 1; i >= 0; --i) pending.push_back(node->getChild(i));
        }
    }

    entity.root = root;
    entity.placed = placed;
    applyLights(entity, state);
    // Placed before it joins the scene, so that it is never drawn where the
    // template was.
    tnDisDeadReckoning::State dr;
    tnDisDeadReckoning::extrapolate(state, now - entry->updateTime, &dr);
    taPositionable::StateVector placement = placed->getStateVector();
    placement.position = m_converter->geocentricToDatabase(dr.location);
    placement.orientation = m_converter->geocentricOrientationToDatabase(dr.orientation);
    placement.velocity = m_converter->geocentricVectorToDatabase(dr.velocity);
    if (isFinite(placement.position) && isFinite(placement.orientation) && isFinite(placement.velocity))
        placed->setStateVector(placement);
    if (m_scene->addChild(root, -1, kChildMask) != TB_SUCCESS) {
        ++m_counts[COUNT_COPY_FAILED];
        entity = Entity();
        return;
    }
    tbNotify::print(tbNotify::LEVEL_NOTICE, getStaticClassType(),
                    "taDisExercise %s: entity %s entered as a copy of '%s'", getNameOrEmpty(), id.text,
                    model->getNameOrEmpty());
}

void taDisExercise::leave(int slot, int reason) {
    static const char* const kWhy[] = {"silent for the timeout", "removed", "deactivated", "cleared"};
    ++m_counts[COUNT_LEFT];
    Entity& entity = m_entities[std::size_t(slot)];
    if (entity.model >= 0) --m_numPending;
    if (tgNode* root = entity.root.get()) {
        if (reason != tnDisEntityTable::LEAVE_CLEARED)
            tbNotify::print(tbNotify::LEVEL_NOTICE, getStaticClassType(), "taDisExercise %s: '%s' left (%s)",
                            getNameOrEmpty(), root->getNameOrEmpty(), reason >= 0 && reason < 4 ? kWhy[reason] : "");
        while (root->getNumParents() > 0) root->getParent(0)->removeChild(root, kChildMask);
    }
    entity = Entity();
}

void taDisExercise::applyLights(Entity& entity, const tnDisEntityState& state) {
    const tnDisEntityType& type = state.entityType;
    // Land platforms have head lights, air platforms landing lights, both in
    // bit 12; other entities keep their lights as modelled.
    const bool platform = type.kind == 1 && (type.domain == 1 || type.domain == 2);
    if (!platform || !entity.root) return;
    const int on = (state.appearance & TN_DIS_APPEARANCE_LAND_HEAD_LIGHTS) ? 1 : 0;
    if (on == entity.lightsOn) return;
    entity.lightsOn = on;
    for (const Light& light : entity.lights)
        light.node->setCullMask(on ? light.cullMask : tgNode::CULL_MASK_NONE, tgNode::BITOP_SET, false);
}

// ---- statistics -------------------------------------------------------------

void taDisExercise::registerStatistics() {
    if (m_stats) return;
    for (int i = 0; i < STAT_COUNT; ++i)
        tbStat::push_back_def(getStaticClassType(), kStatNames[i],
                              i == STAT_UPDATE_TIME ? tbStat::TYPE_DURATION : tbStat::TYPE_VALUE);
    m_stats.reset(new tbStat::Handle(STAT_COUNT, nullptr));
    for (int i = 0; i < STAT_COUNT; ++i)
        tbStat::push_back(this, kStatNames[i], &(*m_stats)[std::size_t(i)], m_stats.get());
    for (long& seen : m_seen) seen = 0;
    recordStatistics(-1.0);
}

void taDisExercise::record(Stat stat, double value, long times) {
    tbStat::Container** slot = &(*m_stats)[std::size_t(stat)];
    if (times <= 0 || !tbStat::loadSlot(slot)) return;
    m_stats->lock();
    if (tbStat::Container* container = *slot)
        for (long i = 0; i < times; ++i) container->record(value);
    m_stats->unlock();
}

// Frame rows (update time, entities) get one sample a frame; the others one
// sample of 1 per event, so that their sample count is how many there were.
// A negative time only takes the counts as they are (when the rows are made).
void taDisExercise::recordStatistics(double seconds) {
    if (!m_stats) return;
    const tnDisReceiver& r = *m_receiver;
    const long now[STAT_COUNT] = {0,
                                  0,
                                  r.getCount(tnDisReceiver::COUNT_DATAGRAMS),
                                  r.getCount(tnDisReceiver::COUNT_PDUS_APPLIED),
                                  r.getDecoder().getFaultTotal() + r.getCount(tnDisReceiver::COUNT_OVERSIZE),
                                  r.getCount(tnDisReceiver::COUNT_OTHER_EXERCISE),
                                  m_counts[COUNT_ENTERED],
                                  m_counts[COUNT_LEFT],
                                  r.getEntityTable().getRefusedCount(),
                                  r.getCount(tnDisReceiver::COUNT_KERNEL_DROPS),
                                  r.getCount(tnDisReceiver::COUNT_FRAMES_AT_LIMIT)};
    if (seconds >= 0.0) {
        record(STAT_UPDATE_TIME, seconds, 1);
        record(STAT_ENTITIES, double(getNumEntities()), 1);
        for (int i = STAT_DATAGRAMS; i < STAT_COUNT; ++i) record(Stat(i), 1.0, now[i] - m_seen[i]);
    }
    for (int i = STAT_DATAGRAMS; i < STAT_COUNT; ++i) m_seen[i] = now[i];
}
