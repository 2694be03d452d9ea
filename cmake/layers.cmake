# The table of the layers, src/layers.txt, as the build reads it: kavrin_module checks each
# library against its folder's line before making it, so that configure fails naming a
# dependency the table does not allow (the include roots would let it through, the library
# then seeing the headers of everything it links). scripts/check-includes.sh holds the
# sources to the same table; src/layers.txt says how a line reads.
#
# The library of folder <f> is kavrin_<f>, and that of a header at the top of src/ is named
# without its ".h" (params.h: kavrin_params).

set(KAVRIN_LAYERS_TABLE ${KAVRIN_SRC_DIR}/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KAVRIN_LAYERS_TABLE})

# Reads the table into KAVRIN_LAYERS (the folders, top first) and, per folder f,
# KAVRIN_LAYER_<f>_BUILT and KAVRIN_LAYER_<f>_ENTRIES. The notes are cut off first: they are
# prose and may hold characters that CMake lists treat specially.
function(kavrin_layers_read)
  file(READ ${KAVRIN_LAYERS_TABLE} text)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX REPLACE "\\|[^\n]*" "" text "${text}")
  string(REGEX REPLACE "[;\\[\\]]" "?" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(folders)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words folder built)
    if(NOT built MATCHES "^(classes|once|header)$" OR NOT words)
      message(FATAL_ERROR "${KAVRIN_LAYERS_TABLE}: the line of ${folder} is not "
                          "\"folder classes|once|header entries... | what it is\"")
    endif()
    if(words STREQUAL "-")
      set(words)
    endif()
    list(APPEND folders ${folder})
    set(KAVRIN_LAYER_${folder}_BUILT ${built} PARENT_SCOPE)
    set(KAVRIN_LAYER_${folder}_ENTRIES ${words} PARENT_SCOPE)
  endforeach()
  set(KAVRIN_LAYERS ${folders} PARENT_SCOPE)
endfunction()
kavrin_layers_read()

# kavrin_layer_reach(<out> <folder>): the folders that <folder> builds on and, in turn, those
# they build on (single headers left out: no library is one header of another folder).
function(kavrin_layer_reach out folder)
  set(reach)
  set(todo ${folder})
  while(todo)
    list(POP_FRONT todo f)
    foreach(e IN LISTS KAVRIN_LAYER_${f}_ENTRIES)
      if(NOT e MATCHES "/" AND NOT e IN_LIST reach)
        list(APPEND reach ${e})
        list(APPEND todo ${e})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# kavrin_layer_check(<name> <folder> <classes> <deps>...): fails configure unless library
# <name> of src/<folder> has its folder's name, is built as its line says (<classes> true:
# per class count) and depends on nothing but what the line lets the folder build on.
function(kavrin_layer_check name folder classes)
  if(NOT folder IN_LIST KAVRIN_LAYERS)
    message(FATAL_ERROR "src/${folder} has no line in src/layers.txt")
  endif()
  if(NOT name STREQUAL "kavrin_${folder}")
    message(FATAL_ERROR "the library of src/${folder} is kavrin_${folder}, not ${name}")
  endif()
  set(built ${KAVRIN_LAYER_${folder}_BUILT})
  if(classes AND NOT built STREQUAL "classes")
    message(FATAL_ERROR "${name} is built per class count (CLASSES), but the line of "
                        "${folder} in src/layers.txt says it is built ${built}")
  elseif(NOT classes AND NOT built STREQUAL "once")
    message(FATAL_ERROR "${name} is built once, but the line of ${folder} in src/layers.txt "
                        "says it is built ${built}")
  endif()
  kavrin_layer_reach(reach ${folder})
  foreach(dep IN LISTS ARGN)
    string(REGEX REPLACE "^kavrin_" "" f ${dep})
    if(NOT f IN_LIST KAVRIN_LAYERS AND "${f}.h" IN_LIST KAVRIN_LAYERS)
      set(f ${f}.h)
    endif()
    if(NOT f IN_LIST KAVRIN_LAYERS)
      message(FATAL_ERROR "${name} depends on ${dep}, which is the library of no folder of "
                          "src/layers.txt")
    endif()
    if(NOT f IN_LIST reach)
      string(REPLACE ";" " " allowed "${reach}")
      if(allowed)
        set(allowed "${allowed} only")
      else()
        set(allowed "nothing")
      endif()
      message(FATAL_ERROR "${name} may not depend on ${dep}: src/layers.txt lets ${folder} "
                          "build on ${allowed}")
    endif()
  endforeach()
endfunction()
