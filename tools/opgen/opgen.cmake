# tarvex_opgen_area(CLIENT ../client.yaml [DEPS libs])
#   One REST client area (this directory, its <dir>.yaml) into one library.
# tarvex_opgen_root(CLIENT client.yaml DEPS area libs)
#   The client root of client.yaml into one library.
# Sources are generated into the build tree (include "<dir>/<area>_client.h").
set(TARVEX_OPGEN ${CMAKE_SOURCE_DIR}/tools/opgen/opgen.py)
if(EXISTS /usr/bin/python3)
  set(TARVEX_OPGEN_PYTHON /usr/bin/python3)
else()
  find_program(TARVEX_OPGEN_PYTHON python3 REQUIRED)
endif()

function(_tarvex_opgen NAME CLIENT MODE DEPENDS_ON DEPS)
  execute_process(
    COMMAND ${TARVEX_OPGEN_PYTHON} ${TARVEX_OPGEN} --client ${CLIENT} ${MODE} --out ${CMAKE_BINARY_DIR} --list
    OUTPUT_VARIABLE _files OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "opgen --list failed for ${CMAKE_CURRENT_SOURCE_DIR}: ${_err}")
  endif()
  string(REPLACE "\n" ";" _files "${_files}")
  set(_srcs ${_files})
  list(FILTER _srcs INCLUDE REGEX "\\.cc$")
  add_custom_command(
    OUTPUT ${_files}
    COMMAND ${TARVEX_OPGEN_PYTHON} ${TARVEX_OPGEN} --client ${CLIENT} ${MODE} --out ${CMAKE_BINARY_DIR}
    DEPENDS ${TARVEX_OPGEN} ${CLIENT} ${DEPENDS_ON}
    COMMENT "opgen ${CMAKE_CURRENT_SOURCE_DIR}"
    VERBATIM)
  add_library(${NAME} STATIC ${_srcs})
  target_link_libraries(${NAME} PUBLIC util_openapi ${DEPS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CLIENT} ${DEPENDS_ON})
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
  set(_out ${CMAKE_BINARY_DIR}/${_rel}/sweep_cases.cc)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${TARVEX_OPGEN_PYTHON} ${TARVEX_OPGEN} --client ${_client} --sweep --out ${CMAKE_BINARY_DIR}
    DEPENDS ${TARVEX_OPGEN} ${_client} ${_tables}
    COMMENT "opgen sweep ${_rel}"
    VERBATIM)
  set(${A_OUT} ${_out} PARENT_SCOPE)
endfunction()
