# tarvex_record_library([NAME n] SCHEMAS a.yaml ... [SRCS extra.cc] [DEPS libs])
# Generates <schema>.rec.h/.rec.cc into the build tree (include as
# "dir/<schema>.rec.h") and builds them, with SRCS, into one static library.
set(TARVEX_RECORDGEN ${CMAKE_SOURCE_DIR}/tools/recordgen/recordgen.py)
if(EXISTS /usr/bin/python3)
  set(TARVEX_RECORDGEN_PYTHON /usr/bin/python3)
else()
  find_program(TARVEX_RECORDGEN_PYTHON python3 REQUIRED)
endif()

function(tarvex_record_library)
  cmake_parse_arguments(A "" "NAME" "SCHEMAS;SRCS;DEPS" ${ARGN})
  if(NOT A_NAME)
    tarvex_dir_target(A_NAME)
  endif()
  set(_srcs)
  foreach(_schema IN LISTS A_SCHEMAS)
    get_filename_component(_abs ${_schema} ABSOLUTE)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
    string(REGEX REPLACE "\\.ya?ml$" "" _base ${_rel})
    set(_h ${CMAKE_BINARY_DIR}/${_base}.rec.h)
    set(_cc ${CMAKE_BINARY_DIR}/${_base}.rec.cc)
    set(_dep ${CMAKE_BINARY_DIR}/${_base}.rec.d)
    add_custom_command(
      OUTPUT ${_h} ${_cc}
      COMMAND ${TARVEX_RECORDGEN_PYTHON} ${TARVEX_RECORDGEN} --root ${CMAKE_SOURCE_DIR}
              --out ${CMAKE_BINARY_DIR} --depfile ${_dep} ${_rel}
      DEPENDS ${_abs} ${TARVEX_RECORDGEN}
      DEPFILE ${_dep}
      COMMENT "recordgen ${_rel}")
    list(APPEND _srcs ${_cc})
  endforeach()
  add_library(${A_NAME} STATIC ${_srcs} ${A_SRCS})
  target_link_libraries(${A_NAME} PUBLIC util_record ${A_DEPS})
endfunction()
