#pragma once

// Class-initialisation sessions. Classes that register host-wide types (node
// types, parser bindings) do so inside a session. One session name is open at
// a time; opening the open name again nests, and every begin that returned 1
// is matched by one end.
namespace tgu {

// Opens (or nests) a session; returns 1, or -32767 when the name is null or
// empty or another session is open.
int initializeClassSessionBegin(const char* name);
// Closes one level of the open session; returns 1, or -32767 when none is open.
int initializeClassSessionEnd();
// True while a session is open.
bool inInitializeClassSession();
// The open session's name, or null.
const char* getInitializeClassSessionName();

}  // namespace tgu
