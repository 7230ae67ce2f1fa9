#pragma once

// The host library exports everything; the module exports only what it marks.
#define TB_EXPORT __attribute__((visibility("default")))
