# Helpers that every subsystem's CMakeLists.txt uses, so that a subsystem folder only names
# its sources and what it builds on.
#
# Every subsystem library exists twice, once per class count, because CLASS_MODULUS is a
# compile-time constant of host and device code alike:  <name>_4620 and <name>_420.

set(KAVRIN_VARIANTS 4620 420)
set(KAVRIN_SRC_DIR ${PROJECT_SOURCE_DIR}/src)

# Compile .cu files as CUDA on the cuda backend and as plain C++ on the host backend.
function(kavrin_cu_sources)
  foreach(f IN LISTS ARGN)
    if(f MATCHES "\\.cu$" AND KAVRIN_BACKEND STREQUAL "host")
      set_source_files_properties(${f} PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "-xc++")
    endif()
  endforeach()
endfunction()

function(kavrin_variant_settings target variant)
  target_include_directories(${target} PUBLIC ${KAVRIN_SRC_DIR})
  if(variant STREQUAL "420")
    target_compile_definitions(${target} PUBLIC KAVRIN_LESS_CLASSES=1)
  endif()
  if(KAVRIN_BACKEND STREQUAL "cuda")
    target_compile_definitions(${target} PUBLIC KAVRIN_BACKEND_CUDA=1)
  else()
    target_compile_definitions(${target} PUBLIC KAVRIN_BACKEND_HOST=1)
  endif()
endfunction()

# kavrin_module(<name> [SOURCES files...] [DEPS modules...] [LIBS libraries...])
# Builds <name>_4620 and <name>_420. SOURCES default to every .cpp and .cu file of the
# calling folder. DEPS are other kavrin modules (linked variant by variant); LIBS are
# ordinary libraries linked as they are.
function(kavrin_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cu)
  endif()
  if(NOT M_SOURCES)
    # A subsystem that has no sources yet still provides its library.
    set(M_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${M_SOURCES} "// no sources yet\n")
  endif()
  kavrin_cu_sources(${M_SOURCES})
  foreach(v IN LISTS KAVRIN_VARIANTS)
    add_library(${name}_${v} STATIC ${M_SOURCES})
    kavrin_variant_settings(${name}_${v} ${v})
    foreach(d IN LISTS M_DEPS)
      target_link_libraries(${name}_${v} PUBLIC ${d}_${v})
    endforeach()
    target_link_libraries(${name}_${v} PUBLIC kavrin_gpu ${M_LIBS})
    if(KAVRIN_BACKEND STREQUAL "cuda")
      set_target_properties(${name}_${v} PROPERTIES CUDA_SEPARABLE_COMPILATION OFF)
    endif()
  endforeach()
endfunction()

# kavrin_test(<name> SOURCES files... [DEPS modules...] [VARIANTS 4620 420] [BINARIES]
#             [LABELS labels...])
# A GoogleTest executable per variant (test_<name> for 4620, test_<name>_420 for 420),
# linked with GMP as the independent oracle. BINARIES makes the test depend on the two
# deliverables and tells it where they are (KAVRIN_BIN, KAVRIN_LESS_BIN). LABELS become ctest
# labels of every case (ctest -L): "blocks" marks the tests whose kernels' threads cooperate
# within a block, which CI runs again under the host backend's test schedules.
function(kavrin_test name)
  cmake_parse_arguments(T "BINARIES" "" "SOURCES;DEPS;VARIANTS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return() # a test folder without tests yet
  endif()
  if(NOT T_VARIANTS)
    set(T_VARIANTS 4620)
  endif()
  kavrin_cu_sources(${T_SOURCES})
  foreach(v IN LISTS T_VARIANTS)
    if(v STREQUAL "4620")
      set(t test_${name})
    else()
      set(t test_${name}_${v})
    endif()
    add_executable(${t} ${T_SOURCES})
    kavrin_variant_settings(${t} ${v})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    foreach(d IN LISTS T_DEPS)
      target_link_libraries(${t} PRIVATE ${d}_${v})
    endforeach()
    target_link_libraries(${t} PRIVATE kavrin_test_support kavrin_gpu GTest::gtest GTest::gtest_main ${GMPXX_LIB} ${GMP_LIB})
    if(T_BINARIES)
      add_dependencies(${t} kavrin kavrin-lessclasses)
      target_compile_definitions(${t} PRIVATE KAVRIN_BIN="$<TARGET_FILE:kavrin>"
                                              KAVRIN_LESS_BIN="$<TARGET_FILE:kavrin-lessclasses>")
    endif()
    set(labels)
    if(T_LABELS)
      set(labels LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 900 ${labels})
  endforeach()
endfunction()

# kavrin_bench(<name> SOURCES files... [DEPS modules...] [VARIANT 4620|420] [GBENCH])
# A benchmark executable bench_<name>; `make bench` runs every one of them.
# Benchmarks print their figures and never fail on time.
function(kavrin_bench name)
  cmake_parse_arguments(B "GBENCH" "VARIANT" "SOURCES;DEPS" ${ARGN})
  if(NOT B_VARIANT)
    set(B_VARIANT 4620)
  endif()
  kavrin_cu_sources(${B_SOURCES})
  add_executable(bench_${name} ${B_SOURCES})
  kavrin_variant_settings(bench_${name} ${B_VARIANT})
  foreach(d IN LISTS B_DEPS)
    target_link_libraries(bench_${name} PRIVATE ${d}_${B_VARIANT})
  endforeach()
  target_link_libraries(bench_${name} PRIVATE kavrin_gpu)
  if(B_GBENCH)
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark)
  endif()
  set_property(GLOBAL APPEND PROPERTY KAVRIN_BENCHES bench_${name})
endfunction()
