#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "host/base/tbFunctor.h"

class tbBase;

// A class as the host knows it at run time: its name, its parent, a creation
// functor, two flags and the list of its live instances. Class types register
// themselves by name on construction (tbClassType::find) and leave the
// registry when destroyed.
class tbClassType {
public:
    // creatable: instances may be made by name (configuration files);
    // sceneNode: instances are scene-graph nodes.
    tbClassType(const char* name, tbClassType* parent, const tbFunctorR<tbBase*>& creator, bool creatable,
                bool sceneNode);
    virtual ~tbClassType();
    tbClassType(const tbClassType&) = delete;
    tbClassType& operator=(const tbClassType&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* pointer, std::size_t size) noexcept;

    const char* getName() const { return m_name.c_str(); }
    tbClassType* getParent() const { return m_parent; }
    bool isCreatable() const { return m_creatable; }
    bool isSceneNode() const { return m_sceneNode; }
    // True when this is type or derives from it (walks the parents).
    bool isOfClassType(const tbClassType* type) const;
    // Calls the creation functor; null when there is none.
    tbBase* create() const;

    // Instance list. The bool argument says whether the call takes the list's
    // own lock (true) or the caller already holds it (false). The lock is
    // recursive, so a holder may call the locking forms too.
    void lock_instance(bool lock) const;
    void unlock_instance(bool lock) const;
    unsigned int size_instance(bool lock) const;
    bool empty_instance(bool lock) const;
    // First instance whose name equals name (a null name matches an instance without one).
    tbBase* findInstance(const char* name, bool lock) const;
    // Instance at a position of the list, null past the end.
    tbBase* getInstance(std::size_t index, bool lock) const;
    void push_back_instance(tbBase* instance, bool lock);
    // Removes one entry of instance; returns whether it was there.
    bool erase_instance(tbBase* instance, bool lock);
    // Iterators over the list; walking it unlocked is the caller's risk.
    std::vector<tbBase*>::const_iterator begin_instance() const { return m_instances.begin(); }
    std::vector<tbBase*>::const_iterator end_instance() const { return m_instances.end(); }

    // The registered class type of that name, or null.
    static tbClassType* find(const char* name);
    // Number of class types registered.
    static std::size_t getNumRegistered();

private:
    std::string m_name;
    tbClassType* m_parent;
    tbFunctorR<tbBase*> m_creator;
    bool m_creatable;
    bool m_sceneNode;
    std::vector<tbBase*> m_instances;
    mutable std::recursive_mutex m_instanceLock;
};
