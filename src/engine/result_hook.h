// A seam for testing the self-test itself: every class run passes the result buffer it has
// just read back from the device through class_result_hook. The program's own definition does
// nothing; a test build links a definition that corrupts one kernel's result, to show that the
// self-test catches a kernel that computes wrongly.
#pragma once

void class_result_hook(int kernel, unsigned int *res);
