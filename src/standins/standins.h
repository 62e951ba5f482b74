// Declarations of what the stand-ins in this folder define, for subsystems whose own headers are not in
// the tree yet. Each block goes when its subsystem's header arrives (include that header instead).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/emulation/loop_hooks.h"  // what the emulation loop reads and calls (defined here too)

// ---- Front-end state ---------------------------------------------------------------------------------------



