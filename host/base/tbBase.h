#pragma once

#include <memory>

#include "host/base/tbClassType.h"
#include "host/base/tbMemBase.h"
#include "host/base/tbString.h"
#include "host/base/tbUserDataList.h"

// Base of the host's named, typed objects: a counted object with an optional
// name, an optional user-data list and a class type.
class tbBase : public tbMemBase {
public:
    using ClassType = tbClassType;
    class ConstIteratorInstanceImpl;
    template <class T>
    class ConstIteratorInstanceAdaptor;

    // Sets the name (null or "" clears it). The flag is kept for callers that
    // pass it; the name is always copied.
    virtual void setName(const char* name, bool copy = true);
    // The name, or null when the object has none.
    const char* getName() const { return m_hasName ? m_name.c_str() : nullptr; }
    // The name, or "" when the object has none (for messages).
    const char* getNameOrEmpty() const { return m_name.c_str(); }

    // The user-data list, made on first use.
    virtual tbUserDataList* getUserDataList();
    // The user-data list, or null when the object has none.
    virtual const tbUserDataList* getUserDataList() const;
    virtual void deleteUserDataList();
    bool hasUserDataList() const { return m_userData != nullptr; }

    virtual tbClassType* getClassType() const;
    virtual bool isOfClassType(const tbClassType* type) const;
    virtual bool isExactClassType(const tbClassType* type) const;

    // The class type of tbBase itself; parent of the host's top classes.
    static tbClassType* getStaticClassType();
    // Index of tbBase's word in tgu::Options.
    static int getOptionIndex();

    // Joins or leaves a class type's instance list; null types are ignored.
    // Return 1, or -32767 when the type is null.
    int registerInstance(tbClassType* classType);
    int unregisterInstance(tbClassType* classType);

protected:
    tbBase();
    tbBase(const tbBase& other);
    tbBase& operator=(const tbBase&) = delete;
    ~tbBase() override;

private:
    tbString m_name;
    bool m_hasName = false;
    std::unique_ptr<tbUserDataList> m_userData;
};

// Position in a class type's instance list. Built from a class type alone it
// stands at the first instance; built with end_instance() it stands at the
// end. Iterators of a null class type are all at the end.
class tbBase::ConstIteratorInstanceImpl {
public:
    ConstIteratorInstanceImpl() = default;
    explicit ConstIteratorInstanceImpl(const tbClassType* classType) : m_classType(classType), m_index(0) {}
    ConstIteratorInstanceImpl(const tbClassType* classType, std::vector<tbBase*>::const_iterator position)
        : m_classType(classType), m_index(classType ? std::size_t(position - classType->begin_instance()) : 0) {}

    bool atEnd() const { return !m_classType || m_index >= m_classType->size_instance(false); }
    tbBase* get() const { return atEnd() ? nullptr : m_classType->getInstance(m_index, false); }
    void advance() { ++m_index; }
    bool operator==(const ConstIteratorInstanceImpl& o) const {
        if (atEnd() || o.atEnd()) return atEnd() && o.atEnd();
        return m_classType == o.m_classType && m_index == o.m_index;
    }
    bool operator!=(const ConstIteratorInstanceImpl& o) const { return !(*this == o); }

private:
    const tbClassType* m_classType = nullptr;
    std::size_t m_index = 0;
};

// A typed view of ConstIteratorInstanceImpl: dereferences to T*.
template <class T>
class tbBase::ConstIteratorInstanceAdaptor {
public:
    ConstIteratorInstanceAdaptor() = default;
    ConstIteratorInstanceAdaptor(const ConstIteratorInstanceImpl& impl) : m_impl(impl) {}  // NOLINT

    T* operator*() const { return static_cast<T*>(m_impl.get()); }
    ConstIteratorInstanceAdaptor& operator++() {
        m_impl.advance();
        return *this;
    }
    bool operator==(const ConstIteratorInstanceAdaptor& o) const { return m_impl == o.m_impl; }
    bool operator!=(const ConstIteratorInstanceAdaptor& o) const { return m_impl != o.m_impl; }

private:
    ConstIteratorInstanceImpl m_impl;
};
