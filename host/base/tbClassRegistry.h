#pragma once

// The instance-registry operations a class with a class type offers as its
// statics (size, find, get, begin, end), written once: each class keeps its
// own class type and forwards its statics here with it. Every operation
// takes the type's instance lock for its own duration; a null class type
// (one not made yet, or destroyed at shutdown) has no instances.
//
//   using Registry = tbClassRegistry<tgWindow>;
//   unsigned int tgWindow::size() { return Registry::size(getStaticClassType()); }

#include <cstddef>

#include "host/base/tbBase.h"
#include "host/base/tbClassType.h"
#include "host/base/tbFunctor.h"
#include "host/base/tbString.h"

template <class T>
struct tbClassRegistry {
    using Iterator = tbBase::ConstIteratorInstanceAdaptor<T>;

    // Makes a class type whose creation functor calls create (null: a type
    // whose instances cannot be made by name). The caller owns the type.
    static tbClassType* createClassType(const char* name, tbClassType* parent, T* (*create)(), bool creatable,
                                        bool sceneNode) {
        tbFunctorR<tbBase*> creator;
        if (create) creator = tbFunctorR<tbBase*>([create]() -> tbBase* { return create(); });
        return new tbClassType(name, parent, creator, creatable, sceneNode);
    }

    // Deletes a type made by createClassType and clears the caller's pointer.
    static void destroyClassType(tbClassType*& classType) {
        delete classType;
        classType = nullptr;
    }

    static unsigned int size(const tbClassType* classType) { return classType ? classType->size_instance(true) : 0; }

    static bool empty(const tbClassType* classType) { return classType ? classType->empty_instance(true) : true; }

    // The first instance whose name equals name (a null name finds an
    // instance without one).
    static T* find(const tbClassType* classType, const char* name) {
        return classType ? static_cast<T*>(classType->findInstance(name, true)) : nullptr;
    }

    // The index-th instance (counted from 0) whose name matches; a negative
    // index finds nothing.
    static T* find(const tbClassType* classType, const char* name, int index) {
        if (!classType || index < 0) return nullptr;
        classType->lock_instance(true);
        T* found = nullptr;
        int matches = 0;
        for (Iterator it = begin(classType), last = end(classType); it != last; ++it) {
            T* instance = *it;
            if (!namesMatch(instance->getName(), name)) continue;
            if (matches++ == index) {
                found = instance;
                break;
            }
        }
        classType->unlock_instance(true);
        return found;
    }

    // The instance at a position of the list; a negative index gives the
    // first, one at or past the end gives null.
    static T* get(const tbClassType* classType, int index) { return at(classType, index < 0 ? 0 : index); }

    // The instance at a position of the list; a negative index, or one at or
    // past the end, gives null.
    static T* at(const tbClassType* classType, int index) {
        if (!classType || index < 0) return nullptr;
        return static_cast<T*>(classType->getInstance(std::size_t(index), true));
    }

    // Iterators over the list. Walking it while other threads add or remove
    // instances needs the type's lock (lock_instance) around the walk.
    static Iterator begin(const tbClassType* classType) { return tbBase::ConstIteratorInstanceImpl(classType); }

    static Iterator end(const tbClassType* classType) {
        if (!classType) return tbBase::ConstIteratorInstanceImpl(nullptr);
        return tbBase::ConstIteratorInstanceImpl(classType, classType->end_instance());
    }

private:
    static bool namesMatch(const char* a, const char* b) {
        if (a == b) return true;  // also a null name against an instance without one
        if (!a || !b) return false;
        return tbString::compare(a, b) == 0;
    }
};
