# tarvex_record_library([NAME n] SCHEMAS a.yaml ... [SRCS extra.cc] [DEPS libs] [SPLIT n])
# Generates <schema>.rec.h/.rec.cc into the build tree (include as
# "dir/<schema>.rec.h") and builds them, with SRCS, into one static library.
# SPLIT spreads each schema's record tables over n sources (.rec.1.cc, ...).
include(${CMAKE_SOURCE_DIR}/tools/common/generate.cmake)
set(TARVEX_RECORDGEN ${CMAKE_SOURCE_DIR}/tools/recordgen/recordgen.py)
set(TARVEX_RECORDGEN_PYTHON ${TARVEX_PYTHON})

function(tarvex_record_library)
  cmake_parse_arguments(A "" "NAME;SPLIT" "SCHEMAS;SRCS;DEPS" ${ARGN})
  set(_split_args)
  if(A_SPLIT)
    set(_split_args --split ${A_SPLIT})
  endif()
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
    set(_more)
    if(A_SPLIT)
      math(EXPR _last "${A_SPLIT} - 1")
      if(_last GREATER 0)
        foreach(_i RANGE 1 ${_last})
          list(APPEND _more ${CMAKE_BINARY_DIR}/${_base}.rec.${_i}.cc)
        endforeach()
      endif()
    endif()
    add_custom_command(
      OUTPUT ${_h} ${_cc} ${_more}
      COMMAND ${TARVEX_RECORDGEN_PYTHON} ${TARVEX_RECORDGEN} --root ${CMAKE_SOURCE_DIR}
              --out ${CMAKE_BINARY_DIR} --depfile ${_dep} ${_split_args} ${_rel}
      DEPENDS ${_abs} ${TARVEX_RECORDGEN} ${TARVEX_GENCORE}
      DEPFILE ${_dep}
      COMMENT "recordgen ${_rel}")
    list(APPEND _srcs ${_cc} ${_more})
  endforeach()
  add_library(${A_NAME} STATIC ${_srcs} ${A_SRCS})
  target_link_libraries(${A_NAME} PUBLIC util_record ${A_DEPS})
endfunction()
