/*
 * Keeps run-time class descriptions, a process-wide registry of them by name, and a list of
 * instances for each. Construction enters a type into the registry and destruction takes it out,
 * both under the registry's mutex. Instance lists have a separate recursive lock per type, which
 * each operation takes or skips according to its flag. The lists store plain pointers and hold no
 * references, so an instance must be erased before it dies.
 */
#include "host/base/tbClassType.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "host/base/tbBase.h"

namespace {
// The registry of class types by name. Held through a function-local static so
// class types made during static initialisation of any library find it.
struct Registry {
    std::mutex lock;
    // A multimap, so that two types of one name can be registered at the same time.
    std::multimap<std::string, tbClassType*> byName;
};
Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: class types may outlive statics
    return *r;
}

bool sameName(const char* a, const char* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}
}  // namespace

tbClassType::tbClassType(const char* name, tbClassType* parent, const tbFunctorR<tbBase*>& creator, bool creatable,
                         bool sceneNode)
    : m_name(name ? name : ""), m_parent(parent), m_creator(creator), m_creatable(creatable), m_sceneNode(sceneNode) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.byName.emplace(m_name, this);
}

tbClassType::~tbClassType() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto range = r.byName.equal_range(m_name);
    // Entries sharing the name are told apart by pointer, so destroying an old type leaves a newer
    // one of the same name registered.
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == this) {
            r.byName.erase(it);
            break;
        }
    }
}

// Because this operator is noexcept, a failed malloc makes the new expression yield null and skips
// the constructor.
void* tbClassType::operator new(std::size_t size) noexcept { return std::malloc(size); }

void tbClassType::operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }

bool tbClassType::isOfClassType(const tbClassType* type) const {
    if (!type) return false;
    // The walk starts at the type itself, so a type counts as being of its own class.
    for (const tbClassType* t = this; t; t = t->m_parent)
        if (t == type) return true;
    return false;
}

tbBase* tbClassType::create() const { return m_creator.isValid() ? m_creator() : nullptr; }

// With false this does nothing, so one code path serves callers that already hold the lock. The
// matching unlock_instance must get the same flag.
void tbClassType::lock_instance(bool lock) const {
    if (lock) m_instanceLock.lock();
}

void tbClassType::unlock_instance(bool lock) const {
    if (lock) m_instanceLock.unlock();
}

unsigned int tbClassType::size_instance(bool lock) const {
    lock_instance(lock);
    auto n = static_cast<unsigned int>(m_instances.size());
    unlock_instance(lock);
    return n;
}

bool tbClassType::empty_instance(bool lock) const { return size_instance(lock) == 0; }

tbBase* tbClassType::findInstance(const char* name, bool lock) const {
    lock_instance(lock);
    tbBase* found = nullptr;
    for (tbBase* b : m_instances) {
        if (sameName(b->getName(), name)) {
            found = b;
            break;
        }
    }
    unlock_instance(lock);
    return found;
}

// The lock covers the lookup only. A caller that needs the instance to stay in the list afterwards
// must hold the lock around its own use as well.
tbBase* tbClassType::getInstance(std::size_t index, bool lock) const {
    lock_instance(lock);
    tbBase* b = index < m_instances.size() ? m_instances[index] : nullptr;
    unlock_instance(lock);
    return b;
}

void tbClassType::push_back_instance(tbBase* instance, bool lock) {
    lock_instance(lock);
    m_instances.push_back(instance);
    unlock_instance(lock);
}

bool tbClassType::erase_instance(tbBase* instance, bool lock) {
    lock_instance(lock);
    bool erased = false;
    for (auto it = m_instances.begin(); it != m_instances.end(); ++it) {
        if (*it == instance) {
            // Later entries move down one place: erasing B from A, B, C puts C at index 1. Code
            // that walks by index must allow for this.
            m_instances.erase(it);
            erased = true;
            break;
        }
    }
    unlock_instance(lock);
    return erased;
}

tbClassType* tbClassType::find(const char* name) {
    if (!name) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byName.find(name);
    // With several class types of one name (a class re-registered before the
    // old type died), the newest one wins.
    if (it == r.byName.end()) return nullptr;
    auto range = r.byName.equal_range(name);
    tbClassType* last = nullptr;
    // Entries with equal keys keep their insertion order, so the last one in the range is the type
    // registered most recently.
    for (auto i = range.first; i != range.second; ++i) last = i->second;
    return last;
}

std::size_t tbClassType::getNumRegistered() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Types that share a name are counted separately.
    return r.byName.size();
}
