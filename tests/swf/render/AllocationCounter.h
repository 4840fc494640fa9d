// Counts operator new calls in this test program while counting is switched on.
#pragma once

namespace swftest {

void startCountingAllocations();
// Stops counting and returns how many allocations happened since the start.
long stopCountingAllocations();

}  // namespace swftest
