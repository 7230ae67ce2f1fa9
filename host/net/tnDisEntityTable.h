#pragma once

#include <cstdint>
#include <vector>

#include "host/net/tnDisDeadReckoning.h"
#include "host/net/tnDisPdu.h"

// The entities heard on an exercise, keyed by entity id, each with its last
// Entity State PDU and the time it arrived. The table has a fixed capacity
// chosen at construction: all its memory is taken then, so applying PDUs,
// entities entering and leaving never allocate, and a flood of made-up ids
// cannot grow it (PDUs of new entities that find it full are counted and
// refused). The index is hashed with a per-table random seed, so chosen ids
// cannot make it slow. One thread uses a table.
class tnDisEntityTable {
public:
    static constexpr int DEFAULT_CAPACITY = 4096;
    static constexpr double DEFAULT_TIMEOUT = 12.0;

    // One entity.
    struct Entry {
        tnDisEntityState state;    // its last Entity State PDU
        double updateTime = 0.0;   // the caller's clock when that PDU arrived
        double enterTime = 0.0;    // when the entity entered the table
        void* userData = nullptr;  // the application's, null when it enters
    };
    // Why an entity left.
    enum LeaveReason {
        LEAVE_TIMEOUT,      // silent for the timeout
        LEAVE_REMOVED,      // a Remove Entity PDU, or remove()
        LEAVE_DEACTIVATED,  // its appearance said it is deactivated
        LEAVE_CLEARED       // clear() or the table's destruction
    };
    // Told when entities enter, change and leave, on the thread that applies
    // the PDUs. It must not change the table from these calls.
    class Listener {
    public:
        virtual ~Listener() = default;
        // A new entity (the entry holds its first PDU); userData may be set.
        virtual void entityEntered(int slot, Entry& entry) = 0;
        // A further PDU of a known entity was applied.
        virtual void entityUpdated(int slot, Entry& entry) { (void)slot, (void)entry; }
        // The entity leaves; the entry is still valid during the call and its
        // slot is free afterwards.
        virtual void entityLeft(int slot, Entry& entry, LeaveReason reason) = 0;
    };

    // A table for up to capacity entities (at least 1).
    explicit tnDisEntityTable(int capacity = DEFAULT_CAPACITY);
    // Tells the listener that every entity leaves (LEAVE_CLEARED).
    ~tnDisEntityTable();
    tnDisEntityTable(const tnDisEntityTable&) = delete;
    tnDisEntityTable& operator=(const tnDisEntityTable&) = delete;

    // The listener (null for none); not owned.
    void setListener(Listener* listener) { m_listener = listener; }
    Listener* getListener() const { return m_listener; }
    // Seconds of silence after which an entity leaves (default 12; a value
    // that is not positive keeps the old one).
    void setTimeout(double seconds);
    double getTimeout() const { return m_timeout; }

    // Records an Entity State PDU that arrived at now: a new entity enters, a
    // known one is updated, a deactivated one leaves. Returns its slot, or -1
    // when it left, was deactivated already or found the table full.
    int apply(const tnDisEntityState& state, double now);
    // The entity leaves (LEAVE_REMOVED); false when it is not in the table.
    bool remove(const tnDisEntityId& id);
    // Every entity silent for the timeout or longer at now leaves; returns how many.
    int expire(double now);
    // Every entity leaves (LEAVE_CLEARED).
    void clear();

    // The slot of an entity, or -1.
    int find(const tnDisEntityId& id) const;
    // The entry of a slot, or null when the slot holds no entity.
    Entry* getEntry(int slot);
    const Entry* getEntry(int slot) const;
    // Entities in the table, and the slot of the index-th of them (0 to
    // getCount() - 1; the order changes when entities leave).
    int getCount() const { return int(m_present.size()); }
    int getSlot(int index) const { return index >= 0 && index < getCount() ? m_present[size_t(index)] : -1; }
    int getCapacity() const { return m_capacity; }

    // The dead-reckoned state of a slot's entity at now; false for an empty slot.
    bool extrapolate(int slot, double now, tnDisDeadReckoning::State* state) const;

    // PDUs of new entities refused because the table was full.
    long getRefusedCount() const { return m_refused; }

private:
    size_t indexPosition(uint64_t key) const;
    int insertKey(uint64_t key);
    void leave(int slot, LeaveReason reason);

    int m_capacity;
    double m_timeout = DEFAULT_TIMEOUT;
    Listener* m_listener = nullptr;
    uint64_t m_seed;
    std::vector<Entry> m_entries;
    std::vector<uint64_t> m_keys;        // per slot
    std::vector<char> m_used;            // per slot
    std::vector<int> m_presentPosition;  // per slot: its place in m_present
    std::vector<int> m_present;          // slots holding an entity, dense
    std::vector<int> m_free;             // free slots, a stack
    std::vector<int> m_index;            // open addressing: slot or -1
    size_t m_indexMask;
    long m_refused = 0;
};
