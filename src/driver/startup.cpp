#include "driver/startup.h"

int kavrin_main(int, char **) { return 0; }
