// fflush + fsync + fclose with every error kept: stdio reports a failed write of buffered data
// only at the flush, so a copy is complete only when all three succeed.
#include "work/durable_close.h"

#include <unistd.h>

bool close_durably(std::FILE *file) {
  bool ok = !std::ferror(file) && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
