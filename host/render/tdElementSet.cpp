#include "host/render/tdElementSet.h"

#include "host/render/Implementation/tdElementKinds.h"

tdElement* tdElementSet::get(int id) {
    return id >= 0 && id < TD_ELEMENT_COUNT ? tdImpl::ELEMENT_KINDS[id].slot(*this) : nullptr;
}

const tdElement* tdElementSet::get(int id) const {
    return id >= 0 && id < TD_ELEMENT_COUNT ? tdImpl::ELEMENT_KINDS[id].constSlot(*this) : nullptr;
}

// The element's getId() names its concrete type; every element class of the
// render layer keeps the two in step.
bool tdElementSet::set(const tdElement& element) {
    const int id = element.getId();
    if (id < 0 || id >= TD_ELEMENT_COUNT) return false;
    tdImpl::ELEMENT_KINDS[id].assign(*this, element);
    return true;
}

void tdElementSet::copyKind(int id, const tdElementSet& from) {
    if (const tdElement* element = from.get(id)) set(*element);
}

void tdElementSet::resetKind(int id) {
    static const tdElementSet defaults;
    copyKind(id, defaults);
}
