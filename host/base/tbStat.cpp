#include "host/base/tbStat.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "host/base/tbBase.h"
#include "host/base/tbClassType.h"
#include "host/base/tbStatus.h"

void tbStat::Container::record(double sample) {
    if (m_summary.count == 0) {
        m_summary.minimum = sample;
        m_summary.maximum = sample;
    } else {
        m_summary.minimum = std::min(m_summary.minimum, sample);
        m_summary.maximum = std::max(m_summary.maximum, sample);
    }
    ++m_summary.count;
    m_summary.last = sample;
    m_sum += sample;
    m_summary.mean = m_sum / static_cast<double>(m_summary.count);
}

namespace {
struct Statistic {
    const tbBase* owner;
    std::string name;
    tbStat::Type type;
    tbStat::Container* container;
    tbStat::Container** slot;
    tbStat::Handle* handle;
};

// Lock order: the service's lock, then a handle's lock. Measurers take only
// the handle's lock, so they never wait for the service while holding it.
struct Service {
    std::mutex lock;
    std::vector<tbStat::Definition> defs;
    std::vector<Statistic> stats;
};

Service& service() {
    // Never destroyed: owners and handles may outlive the library's statics.
    static Service* s = new Service;
    return *s;
}

bool validType(tbStat::Type type) { return type == tbStat::TYPE_DURATION || type == tbStat::TYPE_VALUE; }

void writeSlot(tbStat::Container** slot, tbStat::Handle* handle, tbStat::Container* container) {
    if (handle) handle->lock();
    tbStat::storeSlot(slot, container);
    if (handle) handle->unlock();
}

const tbStat::Definition* findDefLocked(const Service& s, const tbClassType* classType, const char* name) {
    for (const tbClassType* type = classType; type; type = type->getParent())
        for (const auto& def : s.defs)
            if (def.classType == type && def.name == name) return &def;
    return nullptr;
}

// Clears the statistic's slot and frees its container; the service lock is held.
void dropLocked(Statistic& stat) {
    writeSlot(stat.slot, stat.handle, nullptr);
    delete stat.container;
    stat.container = nullptr;
}
}  // namespace

int tbStat::push_back_def(const tbClassType* classType, const char* name, Type type) {
    if (!classType || !name || !*name || !validType(type)) return TB_FAILURE;
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& def : s.defs)
        if (def.classType == classType && def.name == name) return def.type == type ? TB_SUCCESS : TB_FAILURE;
    s.defs.push_back(Definition{classType, name, type});
    return TB_SUCCESS;
}

int tbStat::erase_class(const tbClassType* classType) {
    if (!classType) return TB_FAILURE;
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    s.defs.erase(std::remove_if(s.defs.begin(), s.defs.end(),
                                [classType](const Definition& def) { return def.classType == classType; }),
                 s.defs.end());
    return TB_SUCCESS;
}

bool tbStat::findDef(const tbClassType* classType, const char* name, Type* type) {
    if (!classType || !name) return false;
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    const Definition* def = findDefLocked(s, classType, name);
    if (def && type) *type = def->type;
    return def != nullptr;
}

void tbStat::getDefs(const tbClassType* classType, std::vector<Definition>& defs) {
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& def : s.defs)
        if (def.classType == classType) defs.push_back(def);
}

int tbStat::push_back(const tbBase* owner, const char* name, Container** slot, Handle* handle) {
    if (!owner || !name || !slot) return TB_FAILURE;
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    const Definition* def = findDefLocked(s, owner->getClassType(), name);
    if (!def) return TB_FAILURE;

    for (auto& stat : s.stats) {
        if (stat.owner != owner || stat.name != name) continue;
        // Registered again (a measurer that replaced its handle): the old slot
        // is cleared before the container moves, so the old handle never sees
        // it again.
        if (stat.slot != slot) writeSlot(stat.slot, stat.handle, nullptr);
        stat.slot = slot;
        stat.handle = handle;
        writeSlot(slot, handle, stat.container);
        return TB_SUCCESS;
    }

    auto* container = new (std::nothrow) Container(def->type);
    if (!container) return TB_FAILURE;
    s.stats.push_back(Statistic{owner, name, def->type, container, slot, handle});
    writeSlot(slot, handle, container);
    return TB_SUCCESS;
}

int tbStat::erase(const tbBase* owner) {
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    auto last = std::remove_if(s.stats.begin(), s.stats.end(), [owner](Statistic& stat) {
        if (stat.owner != owner) return false;
        dropLocked(stat);
        return true;
    });
    s.stats.erase(last, s.stats.end());
    return TB_SUCCESS;
}

int tbStat::eraseHandle(const Handle* handle) {
    if (!handle) return TB_SUCCESS;
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    auto last = std::remove_if(s.stats.begin(), s.stats.end(), [handle](Statistic& stat) {
        if (stat.handle != handle) return false;
        dropLocked(stat);
        return true;
    });
    s.stats.erase(last, s.stats.end());
    return TB_SUCCESS;
}

void tbStat::getStatistics(const tbBase* owner, std::vector<Row>& rows) {
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& stat : s.stats) {
        if (stat.owner != owner) continue;
        if (stat.handle) stat.handle->lock();
        Container::Summary summary = stat.container->getSummary();
        if (stat.handle) stat.handle->unlock();
        rows.push_back(Row{stat.name, stat.type, summary});
    }
}

void tbStat::getOwners(std::vector<const tbBase*>& owners) {
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    std::size_t first = owners.size();
    for (const auto& stat : s.stats)
        if (std::find(owners.begin() + static_cast<std::ptrdiff_t>(first), owners.end(), stat.owner) == owners.end())
            owners.push_back(stat.owner);
}
