// Test support: counts heap allocations made through operator new while
// counting is switched on, to show that a code path never allocates.
#pragma once

namespace zelvo::synth::testing {

long& allocationCount();
bool& countAllocations();

}  // namespace zelvo::synth::testing
