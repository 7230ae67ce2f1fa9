#pragma once

// The host's threads. Scheduling priorities are plain integers (higher runs
// first, 49 is the host's default for cull and draw stages); the stages the
// host runs today share the application thread, so a priority is recorded
// with what it is given to but not applied.
class tbThread {
public:
    using Priority = int;
    static constexpr Priority PRIORITY_DEFAULT = 49;
};
