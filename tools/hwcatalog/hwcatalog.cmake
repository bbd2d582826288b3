# tarvex_catalog_tables(TARGET t DATA file.yaml NAMESPACE ns)
# Generates <data dir>/<file>.gen.h in the build tree (include as
# "dir/<file>.gen.h") and makes target t depend on it.
set(TARVEX_CATALOG_GEN ${CMAKE_SOURCE_DIR}/tools/hwcatalog/catalog_gen.py)
function(tarvex_catalog_tables)
  cmake_parse_arguments(A "" "TARGET;DATA;NAMESPACE" "" ${ARGN})
  get_filename_component(_abs ${A_DATA} ABSOLUTE)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
  string(REGEX REPLACE "\\.ya?ml$" ".gen.h" _hrel ${_rel})
  set(_h ${CMAKE_BINARY_DIR}/${_hrel})
  add_custom_command(
    OUTPUT ${_h}
    COMMAND ${TARVEX_RECORDGEN_PYTHON} ${TARVEX_CATALOG_GEN} --namespace ${A_NAMESPACE} --header ${_hrel}
            --out-h ${_h} ${_abs}
    DEPENDS ${_abs} ${TARVEX_CATALOG_GEN}
    COMMENT "catalog_gen ${_rel}")
  string(MAKE_C_IDENTIFIER ${_hrel} _id)
  add_custom_target(${_id} DEPENDS ${_h})
  add_dependencies(${A_TARGET} ${_id})
endfunction()
