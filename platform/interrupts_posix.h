// What the other POSIX pieces need of the interrupts taken (interrupts.h):
// the signal state that a program this one starts gets back.
#pragma once

#include <spawn.h>

namespace platform {

/// Sets `attributes` so that the program it starts gets the signal mask and
/// the dispositions this process started with, not those of takeInterrupts(),
/// adding the flags that this needs to `flags`. 0, or the error number.
int giveStartingSignals(posix_spawnattr_t& attributes, short& flags);

}  // namespace platform
