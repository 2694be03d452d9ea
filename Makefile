# Short commands over the CMake build. Every target first makes sure the Debian packages it
# needs are there (installing them when run as root).
#   make run    build and factor the small built-in example (host backend)
#   make test   build and run every test (host backend)
#   make bench  build and run the benchmarks (host backend)
#   make cuda   build both deliverables for real GPUs with the CUDA toolkit
#   make tools  build the developer tools (tools/)

BUILD      ?= build
BUILD_CUDA ?= build-cuda
JOBS       ?= $(shell nproc)
NVCC       ?= $(shell command -v nvcc 2>/dev/null || echo /usr/local/cuda/bin/nvcc)
# Empty: every architecture the toolkit supports. CI narrows it, e.g. CUDA_ARCHS="75;89".
CUDA_ARCHS ?=
# ON turns every compiler warning into an error (CI does). CMAKE_ARGS: further -D settings.
KAVRIN_WERROR ?= OFF
CMAKE_ARGS ?=

HOST_PKGS = build-essential cmake pkg-config libboost-context-dev libgmp-dev libgtest-dev libbenchmark-dev nlohmann-json3-dev

.PHONY: all deps configure build tools run test bench cuda clean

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

clean:
	rm -rf $(BUILD) $(BUILD_CUDA) build-gpu-arith run
