// Closing a file we wrote so that its content is on disk before we act on it (replace the
// work file with it, or delete the file whose content it now holds).
#pragma once

#include <cstdio>

// Flushes, fsyncs and closes `file`; false if any earlier write, the flush, the sync or the
// close failed. The file is closed in every case.
bool close_durably(std::FILE *file);
