# The one way the tree runs a code generator (tools/common/gencore.py).
#
# tarvex_generate(OUT var SCRIPT gen.py ARGS args... [DEPENDS files...]
#                 [LIST_DEPENDS files...] [DEPFILE file] [COMMENT text])
#   Asks the generator, now (at configure time), which files it writes:
#   "SCRIPT ARGS --list" prints them, one per line. Adds the command that
#   writes them ("SCRIPT ARGS"), run again when the script, tools/common or
#   DEPENDS change (or what DEPFILE names), and sets var to the files.
#   LIST_DEPENDS are the inputs whose change may change the list of files:
#   CMake runs again when one changes.
if(EXISTS /usr/bin/python3)
  set(TARVEX_PYTHON /usr/bin/python3)
else()
  find_program(TARVEX_PYTHON python3 REQUIRED)
endif()
set(TARVEX_GENCORE ${CMAKE_SOURCE_DIR}/tools/common/gencore.py)

function(tarvex_generate)
  cmake_parse_arguments(A "" "OUT;SCRIPT;DEPFILE;COMMENT" "ARGS;DEPENDS;LIST_DEPENDS" ${ARGN})
  execute_process(
    COMMAND ${TARVEX_PYTHON} ${A_SCRIPT} ${A_ARGS} --list
    OUTPUT_VARIABLE _files OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR _files STREQUAL "")
    message(FATAL_ERROR "${A_SCRIPT} ${A_ARGS} --list failed in ${CMAKE_CURRENT_SOURCE_DIR} (${_rc}): ${_err}")
  endif()
  string(REPLACE "\n" ";" _files "${_files}")
  if(NOT A_COMMENT)
    get_filename_component(A_COMMENT ${A_SCRIPT} NAME_WE)
  endif()
  set(_depfile)
  if(A_DEPFILE)
    set(_depfile DEPFILE ${A_DEPFILE})
  endif()
  add_custom_command(
    OUTPUT ${_files}
    COMMAND ${TARVEX_PYTHON} ${A_SCRIPT} ${A_ARGS}
    DEPENDS ${A_SCRIPT} ${TARVEX_GENCORE} ${A_DEPENDS}
    ${_depfile}
    COMMENT "${A_COMMENT}"
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${A_SCRIPT} ${TARVEX_GENCORE} ${A_LIST_DEPENDS})
  set(${A_OUT} ${_files} PARENT_SCOPE)
endfunction()
