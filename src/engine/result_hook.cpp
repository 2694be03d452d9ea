// The program's class_result_hook: leaves the result as the device reported it. Weak, so that
// a test build's own definition takes its place.
#include "engine/result_hook.h"

__attribute__((weak)) void class_result_hook(int, unsigned int *) {}
