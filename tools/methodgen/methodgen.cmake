# tarvex_method_table(TABLE methods.yaml [PARTS n] OUT var)
# Generates <table>.gen.h and the methods' sources (<table>.gen.cc, or
# <table>.gen.0.cc ... with PARTS n, built in parallel) into the build tree
# (include as "dir/<table>.gen.h") and appends the sources to ${var}.
set(TARVEX_METHODGEN ${CMAKE_SOURCE_DIR}/tools/methodgen/methodgen.py)

function(tarvex_method_table)
  cmake_parse_arguments(A "" "TABLE;OUT;PARTS" "" ${ARGN})
  if(NOT A_PARTS)
    set(A_PARTS 1)
  endif()
  get_filename_component(_abs ${A_TABLE} ABSOLUTE)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
  string(REGEX REPLACE "\\.ya?ml$" "" _base ${_rel})
  set(_h ${CMAKE_BINARY_DIR}/${_base}.gen.h)
  if(A_PARTS EQUAL 1)
    set(_cc ${CMAKE_BINARY_DIR}/${_base}.gen.cc)
  else()
    set(_cc)
    math(EXPR _last "${A_PARTS} - 1")
    foreach(_i RANGE ${_last})
      list(APPEND _cc ${CMAKE_BINARY_DIR}/${_base}.gen.${_i}.cc)
    endforeach()
  endif()
  add_custom_command(
    OUTPUT ${_h} ${_cc}
    COMMAND ${TARVEX_RECORDGEN_PYTHON} ${TARVEX_METHODGEN} --root ${CMAKE_SOURCE_DIR} --out ${CMAKE_BINARY_DIR} --parts ${A_PARTS} ${_rel}
    DEPENDS ${_abs} ${TARVEX_METHODGEN}
    COMMENT "methodgen ${_rel}")
  set(${A_OUT} ${${A_OUT}} ${_cc} PARENT_SCOPE)
endfunction()
