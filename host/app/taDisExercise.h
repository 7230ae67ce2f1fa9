#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbStat.h"
#include "host/base/tbVec3.h"
#include "host/net/tnDisEntityTable.h"
#include "host/net/tnDisPdu.h"

class taCoordConverter;
class taPositionable;
class tgNode;
class tnDisReceiver;

// Places the entities of a DIS exercise in a scene. Entity types are mapped
// to models of the scene (kind, domain, country and category; 0 in a field
// matches any value; the first mapping that matches wins). Each entity that
// enters gets its own copy of its model (makeCopy: the model's lights and
// every other node included), added under the exercise's scene and moved
// every frame by the dead-reckoning algorithm of its last Entity State PDU.
// A configured geodetic origin (latitude, longitude, height on WGS 84) turns
// the geocentric positions and orientations of the network into the scene's
// east-north-up frame; the scene's own coordinate converter is given the
// same origin when the exercise starts.
//
// The models are templates: start() takes each out of the scene graph (from
// every parent it has), so that only the entities' copies are drawn. A copy
// whose root is a positionable (a Transform) is placed through it, with its
// motion strategy dropped; any other root is put under a transform of its own.
//
// The lights of a copy are the nodes of the light class (by default the
// light-lobe module's "taLightLobe"). Platforms (kind 1) of the land (domain
// 1) and air (domain 2) switch them with the lights bit of their appearance
// (land: head lights, air: landing lights): a light that is off is culled out
// (cull mask 0), so that it files no light and its lamp models go dark with
// it. Other entities keep their lights as modelled.
//
// An entity leaves on a Remove Entity PDU, on a deactivated appearance or
// after 12 s of silence (setTimeout); its copy leaves the scene. Copies are
// made after entities enter, at most getMaxCopiesPerFrame() in one update(),
// so that a crowd arriving at once enters over a few frames instead of
// stalling one; an entity is drawn from the frame its copy is made. Making
// copies allocates; placing known entities each frame allocates nothing.
//
// Application thread only.
class taDisExercise : public tbBase {
public:
    // Which entity types a model stands for; 0 in a field matches any value.
    struct EntityTypePattern {
        int kind = 0;
        int domain = 0;
        int country = 0;
        int category = 0;
        bool matches(const tnDisEntityType& type) const;
    };
    // Counts kept besides the receiver's.
    enum Count {
        COUNT_ENTERED,      // entities that entered
        COUNT_LEFT,         // entities that left
        COUNT_UNMODELLED,   // entities that entered with a type no mapping matches (not drawn)
        COUNT_COPY_FAILED,  // entities whose model could not be copied (not drawn)
        COUNT_COUNT
    };
    // The class of the nodes that are a model's lights, unless set otherwise.
    static constexpr const char* DEFAULT_LIGHT_CLASS = "taLightLobe";

    // An exercise for up to capacity entities at once.
    explicit taDisExercise(int capacity = tnDisEntityTable::DEFAULT_CAPACITY);
    // A new exercise of the default capacity (the class type's creation function).
    static taDisExercise* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    // Every live exercise, in order of creation.
    static tbBase::ConstIteratorInstanceAdaptor<taDisExercise> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taDisExercise> end();

    // The geodetic origin of the scene's frame: latitude and longitude in
    // degrees, height above the ellipsoid in metres (0, 0, 0 by default).
    void setOrigin(double latitude, double longitude, double height);
    // Latitude, longitude, height.
    const tbVec3<double>& getOrigin() const { return m_origin; }
    // The converter the exercise places entities with (never null).
    taCoordConverter* getCoordConverter() const { return m_converter.get(); }

    // The node the entities' copies go under (a counted reference is kept).
    // Null: the first scene, looked up when the exercise starts.
    void setScene(tgNode* scene);
    tgNode* getScene() const { return m_scene.get(); }

    // Appends a mapping from entity types to a model (a counted reference is
    // kept). Returns 1, or -32767 for a null model or a field outside its
    // range (kind, domain and category 0 to 255, country 0 to 65535).
    int addEntityModel(const EntityTypePattern& pattern, tgNode* model);
    int getNumEntityModels() const { return int(m_models.size()); }
    tgNode* getEntityModel(int index) const;
    const EntityTypePattern* getEntityTypePattern(int index) const;
    // The first mapping that matches a type, or -1.
    int findEntityModel(const tnDisEntityType& type) const;

    // Copies made in one update() at most (default 64; at least 1).
    void setMaxCopiesPerFrame(int count) { m_maxCopiesPerFrame = count > 0 ? count : 1; }
    int getMaxCopiesPerFrame() const { return m_maxCopiesPerFrame; }
    // Entities whose copy is still to be made.
    int getNumPendingCopies() const { return m_numPending; }

    // Seconds of silence after which an entity leaves (default 12; a value
    // that is not positive keeps the old one).
    void setTimeout(double seconds);
    double getTimeout() const;
    // The class type name of the lights of a copy (see above): nodes of that
    // class or of classes derived from it; an empty name switches nothing.
    // Takes effect for entities that enter afterwards.
    void setLightClass(const char* className);
    const char* getLightClass() const { return m_lightClass.c_str(); }

    // Takes the models out of the scene graph, gives the scene's converter
    // the origin and resolves the scene; open(), update() and applyDatagram()
    // call it when the exercise has not started (again after stop(); the
    // last two not again after it failed, until setScene()). Returns 1, or
    // -32767 (with a warning) when there is no scene to place entities in.
    int start();
    bool isStarted() const { return m_started; }
    // Every entity leaves (its copy leaves the scene); the models stay out
    // of the scene graph. The socket stays as it is.
    void stop();

    // Starts the exercise if need be and listens on a UDP address and port
    // (port 0: one the system picks, getPort()). Registers the exercise's
    // statistics. 1, or -32767 with a warning naming what failed.
    int open(const char* address, int port);
    // Closes the socket; the entities stay until they time out or stop().
    void close();
    bool isOpen() const;
    int getPort() const;
    // Only PDUs of this exercise are applied (1 to 255); 0, the default,
    // accepts every exercise.
    void setExerciseId(int id);
    int getExerciseId() const;

    // Once a frame, before the frame runs: reads what has arrived, applies
    // it, lets silent entities leave and places every entity at now (the
    // clock its PDUs were stamped with, tbTime::get() in a running host).
    void update(double now);
    // Applies the PDUs of one datagram as if it had arrived at now (the path
    // update() takes for each datagram; for tests and tools) and makes the
    // copies of the entities that entered, all of them.
    void applyDatagram(const uint8_t* data, std::size_t size, double now);
    // Moves every entity's copy to its dead-reckoned placement at now.
    void place(double now);

    // The receiver, with its entity table and counts.
    tnDisReceiver* getReceiver() const { return m_receiver.get(); }
    int getNumEntities() const;
    // The placed root of an entity's copy, or null (not there, not modelled).
    tgNode* findEntityNode(const tnDisEntityId& id) const;
    // Whether an entity's lights are on (1), off (0), or as modelled (-1,
    // also for an entity that is not there).
    int getEntityLights(const tnDisEntityId& id) const;
    long getCount(Count count) const { return count >= 0 && count < COUNT_COUNT ? m_counts[count] : 0; }

protected:
    ~taDisExercise() override;

private:
    struct Model {
        EntityTypePattern pattern;
        tbRefPtr<tgNode> node;
    };
    struct Light {
        tgNode* node;           // inside the copy, which holds it
        unsigned int cullMask;  // as copied
    };
    // What the exercise keeps per entity-table slot.
    struct Entity {
        tbRefPtr<tgNode> root;             // under the scene; null when not drawn
        taPositionable* placed = nullptr;  // root, or the transform that is root
        std::vector<Light> lights;
        int lightsOn = -1;  // -1 as modelled, 0 off, 1 on
        int model = -1;     // the mapping, while its copy is to be made
    };
    class TableListener : public tnDisEntityTable::Listener {
    public:
        explicit TableListener(taDisExercise* owner) : m_owner(owner) {}
        void entityEntered(int slot, tnDisEntityTable::Entry& entry) override;
        void entityUpdated(int slot, tnDisEntityTable::Entry& entry) override;
        void entityLeft(int slot, tnDisEntityTable::Entry& entry, tnDisEntityTable::LeaveReason reason) override;

    private:
        taDisExercise* m_owner;
    };
    // Statistics rows, in the order the table shows them.
    enum Stat {
        STAT_UPDATE_TIME,
        STAT_ENTITIES,
        STAT_DATAGRAMS,
        STAT_PDUS_APPLIED,
        STAT_BAD_DATAGRAMS,
        STAT_OTHER_EXERCISE,
        STAT_ENTERED,
        STAT_LEFT,
        STAT_REFUSED,
        STAT_KERNEL_DROPS,
        STAT_FRAMES_AT_LIMIT,
        STAT_COUNT
    };

    void enter(int slot, const tnDisEntityState& state);
    void makePendingCopies(int count, double now);
    void makeCopy(int slot, double now);
    void leave(int slot, int reason);
    void applyLights(Entity& entity, const tnDisEntityState& state);
    void registerStatistics();
    void recordStatistics(double seconds);
    void record(Stat stat, double value, long times);

    tbVec3<double> m_origin;
    tbRefPtr<taCoordConverter> m_converter;
    tbRefPtr<tgNode> m_scene;
    std::vector<Model> m_models;
    std::string m_lightClass = DEFAULT_LIGHT_CLASS;
    bool m_started = false;
    bool m_startFailed = false;  // no scene: update() does not try again until setScene()
    TableListener m_listener;
    tbRefPtr<tnDisReceiver> m_receiver;
    std::vector<Entity> m_entities;  // per slot of the entity table
    int m_numPending = 0;            // entities with a model and no copy yet
    int m_maxCopiesPerFrame = 64;
    long m_counts[COUNT_COUNT] = {};
    // Receiver and decoder counts at the last recordStatistics().
    long m_seen[STAT_COUNT] = {};
    std::unique_ptr<tbStat::Handle> m_stats;
};
