#pragma once

// Something with a position and orientation in the scene. (Grows with the
// application layer: state vector, strategy, capture vector.)
class taPositionable {
public:
    taPositionable() = default;
    virtual ~taPositionable();
};
