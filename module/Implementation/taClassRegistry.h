#pragma once

// The class-type and instance-registry operations that the module's four
// classes share. Each class keeps its own s_classType and forwards its
// statics here with it.

#include "host/base/tbBase.h"
#include "host/base/tbFunctor.h"
#include "host/base/tbString.h"

namespace talightlobe {
namespace detail {

inline bool namesMatch(const char* a, const char* b) {
    if (a == b) return true;  // also a null name against an instance without one
    if (!a || !b) return false;
    return tbString::compare(a, b) == 0;
}

template <class T>
struct ClassRegistry {
    using Iterator = tbBase::ConstIteratorInstanceAdaptor<T>;

    // Makes a class type whose creation functor calls create.
    static tbClassType* createClassType(const char* name, tbClassType* parent, T* (*create)(), bool creatable,
                                        bool sceneNode) {
        tbFunctorR<tbBase*> creator([create]() -> tbBase* { return create(); });
        return new tbClassType(name, parent, creator, creatable, sceneNode);
    }

    static void destroyClassType(tbClassType*& classType) {
        delete classType;
        classType = nullptr;
    }

    static unsigned int size(const tbClassType* classType) { return classType ? classType->size_instance(true) : 0; }

    static bool empty(const tbClassType* classType) { return classType ? classType->empty_instance(true) : true; }

    static T* find(const tbClassType* classType, const char* name) {
        return classType ? static_cast<T*>(classType->findInstance(name, true)) : nullptr;
    }

    static Iterator begin(const tbClassType* classType) { return tbBase::ConstIteratorInstanceImpl(classType); }

    static Iterator end(const tbClassType* classType) {
        if (!classType) return tbBase::ConstIteratorInstanceImpl(nullptr);
        return tbBase::ConstIteratorInstanceImpl(classType, classType->end_instance());
    }

    // The index-th instance (counted from 0) whose name matches; a negative
    // index finds nothing.
    static T* find(const tbClassType* classType, const char* name, int index) {
        if (!classType) return nullptr;
        classType->lock_instance(true);
        T* found = nullptr;
        if (index >= 0) {
            int matches = 0;
            for (Iterator it = begin(classType), last = end(classType); it != last; ++it) {
                T* instance = *it;
                if (!namesMatch(instance->getName(), name)) continue;
                if (matches++ == index) {
                    found = instance;
                    break;
                }
            }
        }
        classType->unlock_instance(true);
        return found;
    }

    // The instance at a position of the list; a negative index gives the
    // first, one at or past the end gives null.
    static T* get(const tbClassType* classType, int index) {
        if (!classType) return nullptr;
        classType->lock_instance(true);
        Iterator it = begin(classType);
        Iterator last = end(classType);
        while (it != last && index > 0) {
            ++it;
            --index;
        }
        T* found = (it == last) ? nullptr : *it;
        classType->unlock_instance(true);
        return found;
    }
};

}  // namespace detail
}  // namespace talightlobe
