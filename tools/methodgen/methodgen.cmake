# tarvex_method_table(TABLE methods.yaml OUT var)
# Generates <table>.gen.h/.gen.cc into the build tree (include as
# "dir/<table>.gen.h") and appends the source to ${var}.
set(TARVEX_METHODGEN ${CMAKE_SOURCE_DIR}/tools/methodgen/methodgen.py)

function(tarvex_method_table)
  cmake_parse_arguments(A "" "TABLE;OUT" "" ${ARGN})
  get_filename_component(_abs ${A_TABLE} ABSOLUTE)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
  string(REGEX REPLACE "\\.ya?ml$" "" _base ${_rel})
  set(_h ${CMAKE_BINARY_DIR}/${_base}.gen.h)
  set(_cc ${CMAKE_BINARY_DIR}/${_base}.gen.cc)
  add_custom_command(
    OUTPUT ${_h} ${_cc}
    COMMAND ${TARVEX_RECORDGEN_PYTHON} ${TARVEX_METHODGEN} --root ${CMAKE_SOURCE_DIR} --out ${CMAKE_BINARY_DIR} ${_rel}
    DEPENDS ${_abs} ${TARVEX_METHODGEN}
    COMMENT "methodgen ${_rel}")
  set(${A_OUT} ${${A_OUT}} ${_cc} PARENT_SCOPE)
endfunction()
