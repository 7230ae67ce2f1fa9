#pragma once

#include <cstdint>

namespace tdImpl {

// A revision number never handed out before, process-wide. Resources (fogs,
// textures, coordinate generators, texture blends) take a fresh one on every
// change, so that a draw context that compares pointer and revision never
// mistakes a new object at a freed object's address for the old one.
std::uint32_t nextRevision();

}  // namespace tdImpl
