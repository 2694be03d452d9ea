# Short commands over the CMake build. Every target first makes sure the Debian packages it
# needs are there (installing them when run as root).
#   make run    build and factor the small built-in example (host backend)
#   make test   build and run every test (host backend)
#   make bench  build and run the benchmarks (host backend)
#   make cuda   build both deliverables for real GPUs with the CUDA toolkit
#   make tools  build the developer tools (tools/)
#   make sanitize  build with ASan and UBSan (build-sanitize) and run every test there
#   make fuzz   build the fuzz targets with clang (build-fuzz) and run each for FUZZ_SECONDS
#               (default 60; FUZZ_TARGETS narrows them); the corpus grows in build-fuzz
#   make soak   the crash test with KAVRIN_CRASH_KILLS kills (default 5000) in SOAK_JOBS
#               parallel runs of their share each (not in CI: about an hour on 15 cores)
#   make coverage  build the CPU-sieve class run's tests with gcov (build-coverage), run them
#               and print the line and branch coverage of the class run's sources

BUILD      ?= build
BUILD_CUDA ?= build-cuda
JOBS       ?= $(shell nproc)
NVCC       ?= $(shell command -v nvcc 2>/dev/null || echo /usr/local/cuda/bin/nvcc)
# Empty: every architecture the toolkit supports. CI narrows it, e.g. CUDA_ARCHS="75;89".
CUDA_ARCHS ?=
# ON turns every compiler warning into an error (CI does). CMAKE_ARGS: further -D settings.
KAVRIN_WERROR ?= OFF
CMAKE_ARGS ?=
BUILD_SANITIZE ?= build-sanitize
BUILD_FUZZ     ?= build-fuzz
FUZZ_SECONDS   ?= 60
FUZZ_TARGETS   ?= work_line work_rewrite settings checkpoint options
KAVRIN_CRASH_KILLS ?= 5000
SOAK_JOBS      ?= 4
BUILD_COVERAGE ?= build-coverage

HOST_PKGS = build-essential cmake pkg-config libboost-context-dev libgmp-dev libgtest-dev libbenchmark-dev nlohmann-json3-dev
# libFuzzer's runtime is a package of its own; it comes without recommended packages.
FUZZ_PKGS = clang libclang-rt-14-dev

.PHONY: all deps configure build tools run test bench cuda sanitize fuzz-build fuzz soak coverage clean

all: build

deps:
	@scripts/deps.sh $(HOST_PKGS)

# Configured on every call (a second or two), so that a change of KAVRIN_WERROR or CMAKE_ARGS
# takes effect in an existing build tree.
configure: deps
	cmake -S . -B $(BUILD) -DKAVRIN_BACKEND=host -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKAVRIN_WERROR=$(KAVRIN_WERROR) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

tools: configure
	cmake --build $(BUILD) --target kavrin_tools -j $(JOBS)

run: build
	@scripts/run-example.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target run_benchmarks

cuda: deps
	@test -x "$(NVCC)" || { echo "nvcc not found: install the CUDA toolkit or set NVCC=/path/to/nvcc"; exit 1; }
	cmake -S . -B $(BUILD_CUDA) -DKAVRIN_BACKEND=cuda -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CUDA_COMPILER=$(NVCC) $(if $(CUDA_ARCHS),"-DCMAKE_CUDA_ARCHITECTURES=$(CUDA_ARCHS)") \
	  -DKAVRIN_WERROR=$(KAVRIN_WERROR) $(CMAKE_ARGS)
	cmake --build $(BUILD_CUDA) -j $(JOBS)

sanitize:
	$(MAKE) configure BUILD=$(BUILD_SANITIZE) CMAKE_ARGS="-DKAVRIN_SANITIZE=ON $(CMAKE_ARGS)"
	cmake --build $(BUILD_SANITIZE) -j $(JOBS)
	cd $(BUILD_SANITIZE) && ctest --output-on-failure -j $(JOBS)

fuzz-build:
	@scripts/deps.sh $(HOST_PKGS) $(FUZZ_PKGS)
	cmake -S . -B $(BUILD_FUZZ) -DKAVRIN_BACKEND=host -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKAVRIN_FUZZ=ON \
	  -DKAVRIN_WERROR=$(KAVRIN_WERROR) $(CMAKE_ARGS)
	cmake --build $(BUILD_FUZZ) --target fuzz_targets -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

soak: build
	scripts/soak.sh $(BUILD) $(KAVRIN_CRASH_KILLS) $(SOAK_JOBS)

coverage: deps
	scripts/coverage.sh $(BUILD_COVERAGE) $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_CUDA) $(BUILD_SANITIZE) $(BUILD_FUZZ) $(BUILD_COVERAGE) build-gpu-arith run
