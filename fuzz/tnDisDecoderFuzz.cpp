// libFuzzer target for the DIS receiver: every input is one datagram, applied
// to a small entity table (so the table fills, and entities leave by removal,
// deactivation and timeout), after which every entity is dead-reckoned and
// placed in the local frame. The same datagram also goes to an exercise that
// copies a model into a scene for every entity and places the copies. A
// number that is not finite anywhere on that path, or a broken count, stops
// the run. Built and run by scripts/fuzz.sh dis.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "host/app/taCoordConverter.h"
#include "host/app/taDisExercise.h"
#include "host/app/taPositionable.h"
#include "host/app/taScene.h"
#include "host/app/taTransform.h"
#include "host/base/tbNotify.h"
#include "host/net/tnDisReceiver.h"
#include "host/scene/tgBox.h"

namespace {

template <class T>
void requireFinite(const tbVec3<T>& v) {
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) __builtin_trap();
}

// Checks each entity as it enters or changes, as an application would use it.
class CheckingListener : public tnDisEntityTable::Listener {
public:
    int present = 0;
    void entityEntered(int, tnDisEntityTable::Entry& entry) override {
        ++present;
        check(entry);
    }
    void entityUpdated(int, tnDisEntityTable::Entry& entry) override { check(entry); }
    void entityLeft(int, tnDisEntityTable::Entry&, tnDisEntityTable::LeaveReason) override { --present; }

private:
    void check(const tnDisEntityTable::Entry& entry) {
        requireFinite(entry.state.location);
        requireFinite(entry.state.orientation);
        requireFinite(entry.state.linearVelocity);
    }
};

struct Harness {
    tbRefPtr<tnDisReceiver> receiver = new tnDisReceiver(16);
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    CheckingListener listener;
    // Every platform a transform with a box light; anything else a box.
    tbRefPtr<taScene> scene = new taScene;
    tbRefPtr<taTransform> vehicle = taTransform::create();
    tbRefPtr<tgBox> crate = tgBox::create();
    tbRefPtr<taDisExercise> exercise = new taDisExercise(16);
    double now = 0.0;
    Harness() {
        tbNotify::setThreshold(7);
        receiver->getEntityTable().setListener(&listener);
        receiver->setExercise(0);
        converter->setGeodeticOrigin({12.5, -3.25, 40.0});
        vehicle->addChild(tgBox::create(), -1, tgNode::CHILD_MASK_DEFAULT);
        exercise->setOrigin(12.5, -3.25, 40.0);
        exercise->setScene(scene.get());
        exercise->setLightClass("tgBox");
        exercise->addEntityModel({1, 0, 0, 0}, vehicle.get());
        exercise->addEntityModel({0, 0, 0, 0}, crate.get());
        exercise->start();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;

    // The decoder alone: consumed bytes stay within the input.
    tnDisDecoder decoder;
    tnDisDecoder::Pdu pdu;
    size_t offset = 0;
    while (offset < size) {
        size_t consumed = 0;
        const tnDisDecoder::Kind kind = decoder.decode(data + offset, size - offset, &pdu, &consumed);
        if (consumed == 0 || consumed > size - offset) __builtin_trap();
        offset += consumed;
        if (kind == tnDisDecoder::KIND_ENTITY_STATE) {
            tnDisArticulation a;
            for (int i = 0; i < pdu.entityState.articulationCount; ++i)
                if (!tnDisDecoder::readArticulation(pdu, i, &a)) __builtin_trap();
        }
    }

    // The receiver's path, with time going on by up to 6.3 s per input so
    // that entities also time out.
    harness.now += size ? (data[0] & 63) * 0.1 : 0.0;
    harness.receiver->applyDatagram(data, size, harness.now);
    harness.receiver->getEntityTable().expire(harness.now);

    tnDisEntityTable& table = harness.receiver->getEntityTable();
    if (table.getCount() != harness.listener.present || table.getCount() > table.getCapacity()) __builtin_trap();
    for (int i = 0; i < table.getCount(); ++i) {
        tnDisDeadReckoning::State state;
        if (!table.extrapolate(table.getSlot(i), harness.now + 11.9, &state)) __builtin_trap();
        requireFinite(state.location);
        requireFinite(state.orientation);
        requireFinite(harness.converter->geocentricToDatabase(state.location));
        requireFinite(harness.converter->geocentricOrientationToDatabase(state.orientation));
        requireFinite(taCoordConverter::geocentricToGeodetic(state.location));
    }

    // The exercise: one copy in the scene for every entity, each placed
    // somewhere finite.
    harness.exercise->applyDatagram(data, size, harness.now);
    harness.exercise->update(harness.now);
    harness.exercise->place(harness.now + 11.9);
    if (harness.scene->getNumChildren() != harness.exercise->getNumEntities()) __builtin_trap();
    for (int i = 0; i < harness.scene->getNumChildren(); ++i) {
        const auto* placed = dynamic_cast<const taPositionable*>(harness.scene->getChild(i));
        if (!placed) __builtin_trap();
        requireFinite(placed->getStateVector().position);
        requireFinite(placed->getStateVector().orientation);
    }
    return 0;
}
