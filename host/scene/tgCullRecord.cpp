/*
 * Gives cull records their default behaviour: empty cull and draw hooks, a way back to the factory
 * that made them, run-time type queries and raw-block allocation. A record normally goes from its
 * factory through a bin's cull and draw passes to recycle, which ends its use by the caller.
 */
#include "host/scene/tgCullRecord.h"

#include "host/base/tbAlloc.h"
#include "host/base/tbBase.h"
#include "host/base/tbClassType.h"
#include "host/scene/tgCullRecordFactory.h"

tgCullRecord::tgCullRecord() = default;
// The recycle mark is left out on purpose of neither copy form carrying it: a constructed copy
// starts at 0 and an assigned record keeps its own. The owner factory is copied, so both records
// go back to the same one.
tgCullRecord::tgCullRecord(const tgCullRecord& other)
    : m_flags(other.m_flags),
      m_decalLevel(other.m_decalLevel),
      m_opacity(other.m_opacity),
      m_state(other.m_state),
      m_ownerFactory(other.m_ownerFactory),
      m_modelView(other.m_modelView) {}
tgCullRecord& tgCullRecord::operator=(const tgCullRecord& other) {
    m_flags = other.m_flags;
    m_decalLevel = other.m_decalLevel;
    m_opacity = other.m_opacity;
    m_state = other.m_state;
    m_modelView = other.m_modelView;
    m_ownerFactory = other.m_ownerFactory;
    return *this;
}
tgCullRecord::~tgCullRecord() = default;

void tgCullRecord::processCull() {}
void tgCullRecord::processDraw(tdDrawContext*) {}
// The caller must not touch the record afterwards: it is either in the factory's hands for reuse
// or deleted.
void tgCullRecord::recycle() {
    if (m_ownerFactory)
        m_ownerFactory->recycleRecord(this);
    else
        delete this;
}

tbClassType* tgCullRecord::getStaticClassType() {
    static tbClassType* type = new tbClassType("tgCullRecord", nullptr, tbFunctorR<tbBase*>(), false, false);
    return type;
}
tbClassType* tgCullRecord::getClassType() const { return getStaticClassType(); }
// Asks the virtual getClassType, so a subclass that overrides only that one gets correct answers
// here.
bool tgCullRecord::isOfClassType(const tbClassType* type) const {
    const tbClassType* own = getClassType();
    return own && own->isOfClassType(type);
}
bool tgCullRecord::isExactClassType(const tbClassType* type) const { return type && type == getClassType(); }

// Being noexcept, a null return makes the new expression skip the constructor and yield null,
// which createRecord tests for.
void* tgCullRecord::operator new(std::size_t size) noexcept { return tbAllocRaw::mallocBlock(size); }
void tgCullRecord::operator delete(void* pointer, std::size_t) noexcept { tbAllocRaw::freeBlock(pointer); }

// ---- tgCullRecordFactory -----------------------------------------------------

bool tgCullRecordFactory::s_bPoolLockEnable = true;

tgCullRecordFactory::tgCullRecordFactory() = default;
tgCullRecordFactory::~tgCullRecordFactory() = default;

tbClassType* tgCullRecordFactory::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgCullRecordFactory", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}
tbClassType* tgCullRecordFactory::getClassType() const { return getStaticClassType(); }
