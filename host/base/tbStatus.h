#pragma once

// Status results shared by every layer: operations that can fail return an
// int that is one of these two values.
constexpr int TB_SUCCESS = 1;
constexpr int TB_FAILURE = -32767;
