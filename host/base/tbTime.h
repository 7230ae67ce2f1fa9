#pragma once

// Steady clock of the host.
class tbTime {
public:
    // Seconds since an arbitrary fixed point; never goes backwards.
    static double get();
};
