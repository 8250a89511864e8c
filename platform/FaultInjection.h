// Fault injection for tests: the Nth allocation or the Nth write of the listing fails on purpose.
#pragma once

// Built only with the CMake option VORENTIX_FAULT_INJECTION. Otherwise every
// hook is a constant false that the compiler removes with its branch.
//
// With the option, the environment arms one kind of fault when the process
// starts:
//   VORENTIX_FAULT_ALLOC=N  the Nth allocation (operator new, any large block)
//                           throws std::bad_alloc
//   VORENTIX_FAULT_WRITE=N  the Nth write, close or rename of the listing
//                           fails with ENOSPC
//   VORENTIX_FAULT_LOG=FILE each injected fault appends its call stack there,
//                           so that a test tells the failure sites apart and
//                           knows whether a fault was injected at all
// Only the one fault is injected: the run then goes on as it would after
// that failure, which is what the test must see handled.

#ifdef VORENTIX_FAULT_INJECTION

namespace fault_injection {
// True when this allocation is the one to fail (counts it otherwise).
bool AllocationFails();
// True when this write is the one to fail (counts it otherwise); errno is
// then set to the injected error.
bool WriteFails();
} // namespace fault_injection

#else

namespace fault_injection {
constexpr bool AllocationFails()
{
    return false;
}
constexpr bool WriteFails()
{
    return false;
}
} // namespace fault_injection

#endif
