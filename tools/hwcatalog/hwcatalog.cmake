# tarvex_catalog_tables(TARGET t DATA file.yaml [more.yaml ...] NAMESPACE ns [HEADER dir/name.gen.h])
# Generates one header in the build tree from the data files (by default
# <first data file>.gen.h; include it as "dir/<file>.gen.h") and makes
# target t depend on it. Names resolve across all the files given.
include(${CMAKE_SOURCE_DIR}/tools/common/generate.cmake)
set(TARVEX_CATALOG_GEN ${CMAKE_SOURCE_DIR}/tools/hwcatalog/catalog_gen.py)
function(tarvex_catalog_tables)
  cmake_parse_arguments(A "" "TARGET;NAMESPACE;HEADER" "DATA" ${ARGN})
  set(_abs_list)
  foreach(_d IN LISTS A_DATA)
    get_filename_component(_abs ${_d} ABSOLUTE)
    list(APPEND _abs_list ${_abs})
  endforeach()
  if(A_HEADER)
    file(RELATIVE_PATH _dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(_hrel ${_dir}/${A_HEADER})
  else()
    list(GET _abs_list 0 _first)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_first})
    string(REGEX REPLACE "\\.ya?ml$" ".gen.h" _hrel ${_rel})
  endif()
  tarvex_generate(OUT _h SCRIPT ${TARVEX_CATALOG_GEN}
                  ARGS --namespace ${A_NAMESPACE} --header ${_hrel} --out-h ${CMAKE_BINARY_DIR}/${_hrel} ${_abs_list}
                  DEPENDS ${_abs_list}
                  COMMENT "catalog_gen ${_hrel}")
  string(MAKE_C_IDENTIFIER ${_hrel} _id)
  add_custom_target(${_id} DEPENDS ${_h})
  add_dependencies(${A_TARGET} ${_id})
endfunction()
