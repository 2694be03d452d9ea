// Start-up: options, banner, configuration, CUDA checks, device set-up, resources, the
// work itself and the clean-up. Returns the process exit status.
#pragma once

int kavrin_main(int argc, char **argv);
