// Makes the n-th non-throwing allocation fail: the program's own allocations
// are the only ones that use the non-throwing form.
#pragma once

namespace velmar::testing {

// 0 turns failing off; n makes the n-th non-throwing allocation from now give null.
void failNothrowAllocation(int n);
// Non-throwing allocations since the last call to failNothrowAllocation.
int nothrowAllocations();

}  // namespace velmar::testing
