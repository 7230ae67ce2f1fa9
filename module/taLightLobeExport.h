#pragma once

// Marks what the module exports: its public classes and its entry point.
// Everything else in the module is hidden.
#define TALIGHTLOBE_EXPORT __attribute__((visibility("default")))
