# Helpers that every subsystem's CMakeLists.txt uses, so that a subsystem folder only names
# its sources and what it builds on.
#
# Include paths keep the layers apart. Sources include headers by folder ("kernels/prim.h"),
# but no target sees the whole of src/: each library publishes an include root of its own
# under <build>/include/<library>/ that holds a link to its folder and nothing else. A target
# therefore finds the headers of the libraries it links and fails to compile when it includes
# any other folder. Which folder may build on which is the table src/layers.txt: kavrin_module
# holds every library to it (cmake/layers.cmake), scripts/check-includes.sh the sources.
#
# Libraries that depend on the class count (CLASS_MODULUS is a compile-time constant of host
# and device code alike) exist twice, <name>_4620 and <name>_420, compiled with
# KAVRIN_CLASSES=4620 or 420; the others are built once, as <name>, and params.h gives them
# none of the class-count parameters.

set(KAVRIN_VARIANTS 4620 420)
set(KAVRIN_SRC_DIR ${PROJECT_SOURCE_DIR}/src)
set(KAVRIN_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# Compile .cu files as CUDA on the cuda backend and as plain C++ on the host backend.
function(kavrin_cu_sources)
  foreach(f IN LISTS ARGN)
    if(f MATCHES "\\.cu$" AND KAVRIN_BACKEND STREQUAL "host")
      set_source_files_properties(${f} PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "-xc++")
    endif()
  endforeach()
endfunction()

# kavrin_include_root(<target> <scope> <entry>...): gives <target> an include root of its own
# holding a link to each entry, a folder or a file of src/ ("kernels", "params.h",
# "gpu/stream.h"); <scope> is PUBLIC or INTERFACE.
function(kavrin_include_root target scope)
  set(root ${KAVRIN_INCLUDE_ROOTS}/${target})
  foreach(entry IN LISTS ARGN)
    get_filename_component(parent ${root}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${entry})
      file(CREATE_LINK ${KAVRIN_SRC_DIR}/${entry} ${root}/${entry} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The target of kavrin library <dep> for class variant <variant>: <dep>_<variant> when the
# library is built per variant, else <dep> itself.
function(kavrin_resolve out dep variant)
  if(TARGET ${dep}_${variant})
    set(${out} ${dep}_${variant} PARENT_SCOPE)
  elseif(TARGET ${dep})
    set(${out} ${dep} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "no kavrin library ${dep} (is it added before its users?)")
  endif()
endfunction()

function(kavrin_variant_settings target variant)
  target_compile_definitions(${target} PUBLIC KAVRIN_CLASSES=${variant})
endfunction()

# kavrin_module(<name> [CLASSES] [SOURCES files...] [HOST_SOURCES files...] [DEPS modules...]
#               [LIBS libraries...])
# The library of the calling folder, whose include root is that folder. CLASSES: it depends
# on the class count and is built as <name>_4620 and <name>_420; otherwise once, as <name>.
# SOURCES default to every .cpp and .cu file of the folder. HOST_SOURCES, files of the folder,
# are compiled on the host backend only: the host's own forms of a kernel's work, sibling
# files in place of a backend conditional in the kernel's. DEPS are other kavrin libraries
# (the matching variant where they have variants); LIBS are ordinary libraries. The folder's
# line in src/layers.txt must allow each of the DEPS and say CLASSES or once as the call does.
function(kavrin_module name)
  cmake_parse_arguments(M "CLASSES" "" "SOURCES;HOST_SOURCES;DEPS;LIBS" ${ARGN})
  file(RELATIVE_PATH folder ${KAVRIN_SRC_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  kavrin_layer_check(${name} ${folder} ${M_CLASSES} ${M_DEPS})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.cu)
  endif()
  if(M_HOST_SOURCES)
    list(TRANSFORM M_HOST_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(REMOVE_ITEM M_SOURCES ${M_HOST_SOURCES})
    if(KAVRIN_BACKEND STREQUAL "host")
      list(APPEND M_SOURCES ${M_HOST_SOURCES})
    endif()
  endif()
  if(NOT M_SOURCES)
    # A subsystem that has no sources yet still provides its library.
    set(M_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${M_SOURCES} "// no sources yet\n")
  endif()
  kavrin_cu_sources(${M_SOURCES})
  if(M_CLASSES)
    foreach(v IN LISTS KAVRIN_VARIANTS)
      kavrin_module_target(${name}_${v} ${v} ${folder} "${M_SOURCES}" "${M_DEPS}" "${M_LIBS}")
    endforeach()
  else()
    kavrin_module_target(${name} "" ${folder} "${M_SOURCES}" "${M_DEPS}" "${M_LIBS}")
  endif()
endfunction()

function(kavrin_module_target t variant folder sources deps libs)
  add_library(${t} STATIC ${sources})
  kavrin_include_root(${t} PUBLIC ${folder})
  if(variant)
    kavrin_variant_settings(${t} ${variant})
  endif()
  foreach(d IN LISTS deps)
    if(variant)
      kavrin_resolve(dt ${d} ${variant})
    elseif(TARGET ${d})
      set(dt ${d})
    else()
      message(FATAL_ERROR "${t} is built once for both class counts and cannot depend on ${d}, "
                          "which is built per class count (or does not exist yet)")
    endif()
    target_link_libraries(${t} PUBLIC ${dt})
  endforeach()
  target_link_libraries(${t} PUBLIC kavrin_backend ${libs})
  if(KAVRIN_BACKEND STREQUAL "cuda")
    set_target_properties(${t} PROPERTIES CUDA_SEPARABLE_COMPILATION OFF)
  endif()
endfunction()

# kavrin_test(<name> SOURCES files... [DEPS modules...] [VARIANTS 4620 420] [BINARIES]
#             [LABELS labels...])
# A GoogleTest executable per variant (test_<name> for 4620, test_<name>_420 for 420),
# linked with GMP as the independent oracle. BINARIES makes the test depend on the two
# deliverables and tells it where they are (KAVRIN_BIN, KAVRIN_LESS_BIN). LABELS become ctest
# labels of every case (ctest -L), and the target tests_<label> builds just the executables
# of a label (for CI lanes that run one label in a tree of their own): "blocks" marks the tests whose kernels' threads cooperate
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
      kavrin_resolve(dt ${d} ${v})
      target_link_libraries(${t} PRIVATE ${dt})
    endforeach()
    target_link_libraries(${t} PRIVATE kavrin_test_support kavrin_gpu GTest::gtest GTest::gtest_main ${GMPXX_LIB} ${GMP_LIB})
    if(T_BINARIES)
      add_dependencies(${t} kavrin kavrin-lessclasses)
      target_compile_definitions(${t} PRIVATE KAVRIN_BIN="$<TARGET_FILE:kavrin>"
                                              KAVRIN_LESS_BIN="$<TARGET_FILE:kavrin-lessclasses>")
    endif()
    if(T_LABELS)
      foreach(l IN LISTS T_LABELS)
        set_property(GLOBAL APPEND PROPERTY KAVRIN_TEST_LABELS ${l})
        set_property(GLOBAL APPEND PROPERTY KAVRIN_TESTS_LABELLED_${l} ${t})
      endforeach()
    endif()
    gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${t}_discovered
                         PROPERTIES TIMEOUT 900)
    if(T_LABELS)
      # Given to gtest_discover_tests, a second label would be read as a property name: the
      # labels are set by a script that ctest includes after the discovered tests.
      set(script ${CMAKE_CURRENT_BINARY_DIR}/${t}_labels.cmake)
      file(WRITE ${script}
           "set_tests_properties(\${${t}_discovered} PROPERTIES LABELS \"${T_LABELS}\")\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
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
    kavrin_resolve(dt ${d} ${B_VARIANT})
    target_link_libraries(bench_${name} PRIVATE ${dt})
  endforeach()
  target_link_libraries(bench_${name} PRIVATE kavrin_gpu)
  if(B_GBENCH)
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark)
  endif()
  set_property(GLOBAL APPEND PROPERTY KAVRIN_BENCHES bench_${name})
endfunction()

# The targets tests_<label>: after every kavrin_test, one per label, building the executables
# of that label (and the deliverables those need).
function(kavrin_label_targets)
  get_property(labels GLOBAL PROPERTY KAVRIN_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(l IN LISTS labels)
    get_property(tests GLOBAL PROPERTY KAVRIN_TESTS_LABELLED_${l})
    add_custom_target(tests_${l} DEPENDS ${tests})
  endforeach()
endfunction()
