#include "host/net/tnDisEntityTable.h"

#include <chrono>
#include <random>

namespace {

// The finaliser of splitmix64: every key bit reaches every hash bit.
inline uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

uint64_t makeSeed() {
    std::random_device device;
    const uint64_t r = (uint64_t(device()) << 32) ^ device();
    return mix(r ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

}  // namespace

tnDisEntityTable::tnDisEntityTable(int capacity)
    : m_capacity(capacity > 0 ? capacity : 1),
      m_seed(makeSeed()),
      m_entries(size_t(m_capacity)),
      m_keys(size_t(m_capacity), 0),
      m_used(size_t(m_capacity), 0),
      m_presentPosition(size_t(m_capacity), -1) {
    m_present.reserve(size_t(m_capacity));
    m_free.reserve(size_t(m_capacity));
    for (int slot = m_capacity - 1; slot >= 0; --slot) m_free.push_back(slot);
    // At most half full, so probe runs stay short.
    size_t indexSize = 1;
    while (indexSize < size_t(m_capacity) * 2) indexSize <<= 1;
    m_index.assign(indexSize, -1);
    m_indexMask = indexSize - 1;
}

tnDisEntityTable::~tnDisEntityTable() { clear(); }

void tnDisEntityTable::setTimeout(double seconds) {
    if (seconds > 0.0) m_timeout = seconds;
}

size_t tnDisEntityTable::indexPosition(uint64_t key) const { return size_t(mix(key ^ m_seed)) & m_indexMask; }

int tnDisEntityTable::find(const tnDisEntityId& id) const {
    const uint64_t key = id.getKey();
    for (size_t i = indexPosition(key);; i = (i + 1) & m_indexMask) {
        const int slot = m_index[i];
        if (slot < 0) return -1;
        if (m_keys[size_t(slot)] == key) return slot;
    }
}

int tnDisEntityTable::insertKey(uint64_t key) {
    if (m_free.empty()) return -1;
    const int slot = m_free.back();
    m_free.pop_back();
    size_t i = indexPosition(key);
    while (m_index[i] >= 0) i = (i + 1) & m_indexMask;
    m_index[i] = slot;
    m_keys[size_t(slot)] = key;
    m_used[size_t(slot)] = 1;
    m_presentPosition[size_t(slot)] = int(m_present.size());
    m_present.push_back(slot);
    return slot;
}

void tnDisEntityTable::leave(int slot, LeaveReason reason) {
    Entry& entry = m_entries[size_t(slot)];
    if (m_listener) m_listener->entityLeft(slot, entry, reason);

    // Take the key out of the index, shifting later members of its probe run
    // back so that no gap cuts a run (no tombstones).
    const uint64_t key = m_keys[size_t(slot)];
    size_t hole = indexPosition(key);
    while (m_index[hole] != slot) hole = (hole + 1) & m_indexMask;
    for (size_t j = (hole + 1) & m_indexMask;; j = (j + 1) & m_indexMask) {
        const int other = m_index[j];
        if (other < 0) break;
        const size_t home = indexPosition(m_keys[size_t(other)]);
        // Move other into the hole when its home is not in (hole, j].
        const bool homeBetween = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!homeBetween) {
            m_index[hole] = other;
            hole = j;
        }
    }
    m_index[hole] = -1;

    const int position = m_presentPosition[size_t(slot)];
    const int last = m_present.back();
    m_present[size_t(position)] = last;
    m_presentPosition[size_t(last)] = position;
    m_present.pop_back();
    m_presentPosition[size_t(slot)] = -1;
    m_used[size_t(slot)] = 0;
    entry = Entry();
    m_free.push_back(slot);
}

int tnDisEntityTable::apply(const tnDisEntityState& state, double now) {
    int slot = find(state.entityId);
    if (state.appearance & TN_DIS_APPEARANCE_DEACTIVATED) {
        if (slot >= 0) leave(slot, LEAVE_DEACTIVATED);
        return -1;
    }
    if (slot < 0) {
        slot = insertKey(state.entityId.getKey());
        if (slot < 0) {
            ++m_refused;
            return -1;
        }
        Entry& entry = m_entries[size_t(slot)];
        entry.state = state;
        entry.updateTime = now;
        entry.enterTime = now;
        entry.userData = nullptr;
        if (m_listener) m_listener->entityEntered(slot, entry);
        return slot;
    }
    Entry& entry = m_entries[size_t(slot)];
    entry.state = state;
    entry.updateTime = now;
    if (m_listener) m_listener->entityUpdated(slot, entry);
    return slot;
}

bool tnDisEntityTable::remove(const tnDisEntityId& id) {
    const int slot = find(id);
    if (slot < 0) return false;
    leave(slot, LEAVE_REMOVED);
    return true;
}

int tnDisEntityTable::expire(double now) {
    int gone = 0;
    // Backwards: leave() moves the last present slot into the freed place.
    for (int i = getCount() - 1; i >= 0; --i) {
        const int slot = m_present[size_t(i)];
        if (now - m_entries[size_t(slot)].updateTime >= m_timeout) {
            leave(slot, LEAVE_TIMEOUT);
            ++gone;
        }
    }
    return gone;
}

void tnDisEntityTable::clear() {
    while (!m_present.empty()) leave(m_present.back(), LEAVE_CLEARED);
}

tnDisEntityTable::Entry* tnDisEntityTable::getEntry(int slot) {
    return slot >= 0 && slot < m_capacity && m_used[size_t(slot)] ? &m_entries[size_t(slot)] : nullptr;
}

const tnDisEntityTable::Entry* tnDisEntityTable::getEntry(int slot) const {
    return slot >= 0 && slot < m_capacity && m_used[size_t(slot)] ? &m_entries[size_t(slot)] : nullptr;
}

bool tnDisEntityTable::extrapolate(int slot, double now, tnDisDeadReckoning::State* state) const {
    const Entry* entry = getEntry(slot);
    if (!entry) return false;
    tnDisDeadReckoning::extrapolate(entry->state, now - entry->updateTime, state);
    return true;
}
