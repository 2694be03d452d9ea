// Entry point of kavrin and kavrin-lessclasses.
#include "driver/startup.h"

int main(int argc, char **argv) {
  return kavrin_main(argc, argv);
}
