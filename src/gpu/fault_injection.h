// The one injected fault that is made outside the runtime layer: a false factor, at the
// place where a class run reads a kernel's results, to test the check that every reported
// factor divides the Mersenne number. Host builds only; on the cuda backend nothing is ever
// injected.
#pragma once

#if defined(KAVRIN_BACKEND_HOST)

// Counts one factor read from a kernel's results; true if the test plan
// (KAVRIN_HOST_FAULT=bad-factor:<n>) wants this one altered.
bool injected_false_factor();

#else

inline bool injected_false_factor() {
  return false;
}

#endif
