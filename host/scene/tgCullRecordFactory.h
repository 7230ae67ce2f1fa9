#pragma once

#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbLock.h"
#include "host/scene/tgCullRecord.h"

// Hands cull records out and takes them back. Counted; its lock guards the
// pool exactly when s_bPoolLockEnable is true (cull threads of several
// channels sharing one factory).
class tgCullRecordFactory : public tbBase {
public:
    tgCullRecordFactory();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // A record whose owner is this factory (kind is for factories that make
    // several; ignored by the pooled one). Null when no memory is left.
    virtual tgCullRecord* createRecord(int kind) = 0;
    // Takes a record back (null is ignored).
    virtual void recycleRecord(tgCullRecord* record) = 0;

    // Whether factories lock their pools (default true).
    static bool s_bPoolLockEnable;

protected:
    ~tgCullRecordFactory() override;
    tbLock m_lock;
};

// A stack of free records of type R, the last recycled on top. Owns what it
// holds: its destructor destroys and frees every record in it.
template <class R>
class tgCullRecordPool {
public:
    tgCullRecordPool() = default;
    tgCullRecordPool(const tgCullRecordPool&) = delete;
    tgCullRecordPool& operator=(const tgCullRecordPool&) = delete;
    ~tgCullRecordPool() {
        for (R* r : m_free) delete r;
    }
    bool empty() const { return m_free.empty(); }
    std::size_t size() const { return m_free.size(); }
    void push(R* record) { m_free.push_back(record); }
    R* pop() {
        R* r = m_free.back();
        m_free.pop_back();
        return r;
    }

private:
    std::vector<R*> m_free;
};

// A factory of records of type R kept in a Pool: records are reused last in,
// first out and never freed before the factory dies, so culling allocates
// nothing once the pool holds as many records as are in flight.
template <class R, class Pool>
class tgCullRecordFactoryDerived : public tgCullRecordFactory {
public:
    tgCullRecordFactoryDerived() = default;

    tgCullRecord* createRecord(int) override {
        R* record = nullptr;
        if (s_bPoolLockEnable) m_lock.lock();
        if (!m_pool.empty()) record = m_pool.pop();
        if (s_bPoolLockEnable) m_lock.unlock();
        // A record taken from the pool keeps its old contents: the culling
        // node overwrites what it files.
        if (!record) record = new R();
        if (record) record->setOwnerFactory(this);
        return record;
    }
    void recycleRecord(tgCullRecord* record) override {
        if (!record) return;
        if (s_bPoolLockEnable) m_lock.lock();
        m_pool.push(static_cast<R*>(record));
        if (s_bPoolLockEnable) m_lock.unlock();
    }
    // Number of free records (for tests and statistics).
    std::size_t getPoolSize() const { return m_pool.size(); }

protected:
    ~tgCullRecordFactoryDerived() override = default;
    Pool m_pool;
};
