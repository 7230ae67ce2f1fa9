#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/tbLockableVector.h"

class tbBase;
class tbClassType;

// The host's run-time statistics. A class type defines which statistics its
// objects have (definitions, by name and type); an owner object then gets one
// container per statistic, which records samples. Whoever measures keeps a
// handle: a lockable vector whose slot the service fills with the container
// when the statistic is registered and clears, under the handle's lock, when
// it erases the statistic, so that no handle is left pointing at a freed
// container. All operations are thread-safe; results are 1 or -32767.
class tbStat {
public:
    enum Type {
        // Samples are durations in seconds (a double each).
        TYPE_DURATION = 1,
        // Samples are plain values without a unit.
        TYPE_VALUE = 2
    };

    // The samples of one statistic: count, last, mean, minimum and maximum.
    // Not locked itself: the handle's lock guards it (the service takes that
    // lock when it reads a registered container).
    class Container {
    public:
        // The recorded values at one moment. All 0 before the first sample.
        struct Summary {
            std::uint64_t count = 0;
            double last = 0.0;
            double mean = 0.0;
            double minimum = 0.0;
            double maximum = 0.0;
        };

        explicit Container(Type type) : m_type(type) {}
        Container(const Container&) = delete;
        Container& operator=(const Container&) = delete;

        // Records one sample.
        void record(double sample);
        // Forgets every sample.
        void reset() {
            m_summary = Summary();
            m_sum = 0.0;
        }

        Type getType() const { return m_type; }
        std::uint64_t getCount() const { return m_summary.count; }
        double getLast() const { return m_summary.last; }
        double getMean() const { return m_summary.mean; }
        double getMinimum() const { return m_summary.minimum; }
        double getMaximum() const { return m_summary.maximum; }
        const Summary& getSummary() const { return m_summary; }

    private:
        Type m_type;
        Summary m_summary;
        double m_sum = 0.0;
    };

    // A measurer's handle: slots the service fills with containers. Slots
    // must not move once registered (never resize the vector afterwards).
    // A measurer may peek at a slot without the lock (loadSlot) to skip a
    // statistic that was never registered; it records under the lock.
    using Handle = tbLockableVector<Container*>;

    // A statistic a class type defines for its objects.
    struct Definition {
        const tbClassType* classType;
        std::string name;
        Type type;
    };

    // One statistic of an owner, as the viewer's table shows it.
    struct Row {
        std::string name;
        Type type;
        Container::Summary summary;
    };

    // Defines a statistic for objects of classType (and classes derived from
    // it). Defining the same name with the same type again succeeds and
    // changes nothing; a null class type, an empty name, an unknown type or
    // the same name with another type fail.
    static int push_back_def(const tbClassType* classType, const char* name, Type type);
    // Removes every definition of classType itself. Statistics already made
    // for owners stay until erased. A null class type fails.
    static int erase_class(const tbClassType* classType);
    // Finds the definition of name on classType or its parents (nearest first);
    // writes its type into *type when type is not null.
    static bool findDef(const tbClassType* classType, const char* name, Type* type);
    // Appends the definitions of classType itself, in definition order.
    static void getDefs(const tbClassType* classType, std::vector<Definition>& defs);

    // Makes the owner's statistic name (defined on the owner's class type or
    // a parent) and writes its container into *slot under handle's lock
    // (handle may be null: the slot is then written unlocked). Registering
    // the same owner and name again moves the statistic, samples and all, to
    // the new slot and clears the old one. Fails for a null owner or slot or
    // without a definition.
    static int push_back(const tbBase* owner, const char* name, Container** slot, Handle* handle);
    // Erases every statistic of owner: clears each slot under its handle's
    // lock and frees the containers. An owner without statistics succeeds.
    static int erase(const tbBase* owner);
    // Erases every statistic that writes into handle; a measurer calls this
    // before it frees a handle that the owner may outlive.
    static int eraseHandle(const Handle* handle);

    // Appends the owner's statistics in registration order, as copies taken
    // under each handle's lock.
    static void getStatistics(const tbBase* owner, std::vector<Row>& rows);
    // Appends every owner that has statistics, each once, in registration order.
    static void getOwners(std::vector<const tbBase*>& owners);

    // Reads a slot without the handle's lock (an atomic load), to tell
    // whether anything was ever registered there.
    static Container* loadSlot(Container* const* slot) { return __atomic_load_n(slot, __ATOMIC_ACQUIRE); }
    // Writes a slot; the caller holds the slot's handle lock.
    static void storeSlot(Container** slot, Container* container) {
        __atomic_store_n(slot, container, __ATOMIC_RELEASE);
    }
};
