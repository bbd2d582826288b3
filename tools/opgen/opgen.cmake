# tarvex_opgen_area(CLIENT ../client.yaml [DEPS libs])
#   One REST client area (this directory, its <dir>.yaml) into one library.
# tarvex_opgen_root(CLIENT client.yaml DEPS area libs)
#   The client root of client.yaml into one library.
# Sources are generated into the build tree (include "<dir>/<area>_client.h").
include(${CMAKE_SOURCE_DIR}/tools/common/generate.cmake)
set(TARVEX_OPGEN ${CMAKE_SOURCE_DIR}/tools/opgen/opgen.py)

function(_tarvex_opgen NAME CLIENT MODE DEPENDS_ON DEPS)
  # The number of sources follows the number of operations: a table's
  # change may change the list.
  tarvex_generate(OUT _files SCRIPT ${TARVEX_OPGEN}
                  ARGS --client ${CLIENT} ${MODE} --out ${CMAKE_BINARY_DIR}
                  DEPENDS ${CLIENT} ${DEPENDS_ON}
                  LIST_DEPENDS ${CLIENT} ${DEPENDS_ON}
                  COMMENT "opgen ${CMAKE_CURRENT_SOURCE_DIR}")
  set(_srcs ${_files})
  list(FILTER _srcs INCLUDE REGEX "\\.cc$")
  add_library(${NAME} STATIC ${_srcs})
  target_link_libraries(${NAME} PUBLIC util_openapi ${DEPS})
  # Line tables only: a quarter less compile time, a third of the object size.
  target_compile_options(${NAME} PRIVATE -g1)
endfunction()

function(tarvex_opgen_area)
  cmake_parse_arguments(A "" "CLIENT;NAME" "DEPS" ${ARGN})
  get_filename_component(_client ${A_CLIENT} ABSOLUTE)
  get_filename_component(_area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT A_NAME)
    tarvex_dir_target(A_NAME)
  endif()
  _tarvex_opgen(${A_NAME} ${_client} "--area;${_area}" ${CMAKE_CURRENT_SOURCE_DIR}/${_area}.yaml "${A_DEPS}")
endfunction()

function(tarvex_opgen_root)
  cmake_parse_arguments(A "" "CLIENT;NAME" "DEPS" ${ARGN})
  get_filename_component(_client ${A_CLIENT} ABSOLUTE)
  if(NOT A_NAME)
    tarvex_dir_target(A_NAME)
  endif()
  _tarvex_opgen(${A_NAME} ${_client} "--root" "" "${A_DEPS}")
endfunction()

# tarvex_opgen_sweep(CLIENT client.yaml OUT var)
#   The generated source of every operation's sweep case (for a test).
function(tarvex_opgen_sweep)
  cmake_parse_arguments(A "" "CLIENT;OUT" "" ${ARGN})
  get_filename_component(_client ${A_CLIENT} ABSOLUTE)
  get_filename_component(_dir ${_client} DIRECTORY)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir})
  file(GLOB _tables ${_dir}/*/*.yaml)
  tarvex_generate(OUT _out SCRIPT ${TARVEX_OPGEN}
                  ARGS --client ${_client} --sweep --out ${CMAKE_BINARY_DIR}
                  DEPENDS ${_client} ${_tables}
                  COMMENT "opgen sweep ${_rel}")
  set(${A_OUT} ${_out} PARENT_SCOPE)
endfunction()
