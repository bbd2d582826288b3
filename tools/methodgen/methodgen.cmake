# tarvex_method_table(TABLE methods.yaml [PARTS n] OUT var)
# Generates <table>.gen.h and the methods' sources (<table>.gen.cc, or
# <table>.gen.0.cc ... with PARTS n, built in parallel) into the build tree
# (include as "dir/<table>.gen.h") and appends the sources to ${var}.
include(${CMAKE_SOURCE_DIR}/tools/common/generate.cmake)
set(TARVEX_METHODGEN ${CMAKE_SOURCE_DIR}/tools/methodgen/methodgen.py)

function(tarvex_method_table)
  cmake_parse_arguments(A "" "TABLE;OUT;PARTS" "" ${ARGN})
  if(NOT A_PARTS)
    set(A_PARTS 1)
  endif()
  get_filename_component(_abs ${A_TABLE} ABSOLUTE)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
  # The files follow PARTS alone, so a change of the table needs no new list.
  tarvex_generate(OUT _files SCRIPT ${TARVEX_METHODGEN}
                  ARGS --root ${CMAKE_SOURCE_DIR} --out ${CMAKE_BINARY_DIR} --parts ${A_PARTS} ${_rel}
                  DEPENDS ${_abs}
                  COMMENT "methodgen ${_rel}")
  set(_cc ${_files})
  list(FILTER _cc INCLUDE REGEX "\\.cc$")
  set(${A_OUT} ${${A_OUT}} ${_cc} PARENT_SCOPE)
endfunction()
