/*
 * Implements naming, optional user data and run-time type queries for the host's objects. Type
 * queries go through the virtual getClassType, so a derived class answers with its own type.
 * Instance lists are joined and left by explicit calls; the constructors here do not register
 * anything.
 */
#include "host/base/tbBase.h"

#include "host/base/tbOptions.h"
#include "host/base/tbStatus.h"

tbBase::tbBase() = default;

tbBase::tbBase(const tbBase& other) : tbMemBase(other), m_name(other.m_name), m_hasName(other.m_hasName) {
    // The copy gets a list of its own, so the two objects never share or doubly free one; a source
    // without a list leaves the copy without one.
    if (other.m_userData) m_userData = std::make_unique<tbUserDataList>(*other.m_userData);
}

tbBase::~tbBase() = default;

void tbBase::setName(const char* name, bool) {
    m_hasName = name && *name;
    // The string is set to empty rather than left alone, because getNameOrEmpty reads it without
    // checking the flag.
    m_name = m_hasName ? name : "";
}

tbUserDataList* tbBase::getUserDataList() {
    if (!m_userData) m_userData = std::make_unique<tbUserDataList>();
    return m_userData.get();
}

const tbUserDataList* tbBase::getUserDataList() const { return m_userData.get(); }

void tbBase::deleteUserDataList() { m_userData.reset(); }

tbClassType* tbBase::getStaticClassType() {
    static tbClassType* type = new tbClassType("tbBase", nullptr, tbFunctorR<tbBase*>(), false, false);
    return type;
}

tbClassType* tbBase::getClassType() const { return getStaticClassType(); }

bool tbBase::isOfClassType(const tbClassType* type) const {
    const tbClassType* own = getClassType();
    return own && own->isOfClassType(type);
}

bool tbBase::isExactClassType(const tbClassType* type) const { return type && type == getClassType(); }

int tbBase::getOptionIndex() { return tgu::OPTION_INDEX_BASE; }

int tbBase::registerInstance(tbClassType* classType) {
    if (!classType) return TB_FAILURE;
    // Duplicates are not filtered: registering twice makes two entries, and each
    // unregisterInstance removes one.
    classType->push_back_instance(this, true);
    return TB_SUCCESS;
}

int tbBase::unregisterInstance(tbClassType* classType) {
    if (!classType) return TB_FAILURE;
    classType->erase_instance(this, true);
    return TB_SUCCESS;
}
