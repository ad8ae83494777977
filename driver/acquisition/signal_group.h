// Raising and waiting for one of the context's signal groups (two mutexes, a
// condition variable and a flag). A waiter consumes the flag.
#pragma once

#include <cstdint>

#include "driver/core/context.h"

namespace dravix::acquisition {

void RaiseSignal(SignalGroup& group);

// One round of a wait: true (the flag consumed) when the flag is set on entry or
// becomes set within ms; false after one timed wait without it.
bool WaitSignalRound(SignalGroup& group, uint32_t ms);

// Wakes a waiter of the group without setting its flag, so it re-tests its exit test.
void WakeSignalWaiter(SignalGroup& group);

// Clears the flag (start of a page).
void ResetSignal(SignalGroup& group);

}  // namespace dravix::acquisition
