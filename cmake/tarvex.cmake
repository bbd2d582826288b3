# Build helpers shared by every directory.
#
# Target names follow the directory: open_util/base -> open_util_base.

function(tarvex_dir_target out)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _name "${_rel}")
  string(REPLACE "-" "_" _name "${_name}")
  set(${out} ${_name} PARENT_SCOPE)
endfunction()

# tarvex_library([NAME n] SRCS a.cc b.cc DEPS x y)
function(tarvex_library)
  cmake_parse_arguments(A "" "NAME" "SRCS;DEPS" ${ARGN})
  if(NOT A_NAME)
    tarvex_dir_target(A_NAME)
  endif()
  add_library(${A_NAME} STATIC ${A_SRCS})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
endfunction()

# tarvex_test(NAME n SRCS a_test.cc DEPS x [LABELS l] [TIMEOUT s])
# One CTest test per binary; gtest_main unless the sources bring a main.
# Every test links testing_base (scoped temporary directories).
function(tarvex_test)
  cmake_parse_arguments(A "NO_MAIN" "NAME;TIMEOUT" "SRCS;DEPS;LABELS;ARGS" ${ARGN})
  add_executable(${A_NAME} ${A_SRCS})
  set(_main GTest::gtest_main)
  if(A_NO_MAIN)
    set(_main "")
  endif()
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} testing_base GTest::gtest GTest::gmock ${_main}
                        Threads::Threads)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TARVEX_TEST_OUTPUT_DIRECTORY})
  if(TARVEX_STRIP_TEST_DEBUG)
    # Test binaries keep their symbols but not the debug sections: a build tree stays a few GB.
    target_link_options(${A_NAME} PRIVATE -Wl,--strip-debug)
  endif()
  add_test(NAME ${A_NAME} COMMAND ${A_NAME} ${A_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(TARVEX_SANITIZE)
    # Sanitized programs run a few times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 3")
  endif()
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "TARVEX_BUILD_DIR=${CMAKE_BINARY_DIR};TARVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(A_LABELS)
    set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# tarvex_proto_library(NAME n PROTOS a.proto [DEPS other_proto_libs])
# Proto imports are rooted at the source tree: import "pellix/base/error/error.proto".
# A generator's output (a proto under the build tree whose source property
# TARVEX_PROTO_TEMPLATE names the file it is made from) is compiled under its
# path in the build tree; the template is read at configure time in its place.
function(tarvex_proto_library)
  cmake_parse_arguments(A "GRPC" "NAME" "PROTOS;DEPS" ${ARGN})
  find_package(Protobuf REQUIRED)
  set(_srcs)
  set(_extension_tables)
  foreach(_proto IN LISTS A_PROTOS)
    get_filename_component(_abs ${_proto} ABSOLUTE)
    get_source_file_property(_template ${_abs} TARVEX_PROTO_TEMPLATE)
    if(_template)
      file(RELATIVE_PATH _rel ${CMAKE_BINARY_DIR} ${_abs})
      set(_scan ${_template})
      set(_proto_path --proto_path=${CMAKE_BINARY_DIR} --proto_path=${CMAKE_SOURCE_DIR})
    else()
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
      set(_scan ${_abs})
      set(_proto_path --proto_path=${CMAKE_SOURCE_DIR})
    endif()
    string(REGEX REPLACE "\\.proto$" "" _base ${_rel})
    # Extensions of descriptor options do not count: a file that uses such
    # options imports their file, so it is linked with its user.
    file(STRINGS ${_scan} _extends REGEX "^[ \t]*extend[ \t]")
    list(FILTER _extends EXCLUDE REGEX "^[ \t]*extend[ \t]+\\.?google\\.protobuf\\.")
    if(_extends)
      tarvex_descriptor_table_symbol(${_rel} _table)
      list(APPEND _extension_tables ${_table})
    endif()
    set(_out_cc ${CMAKE_BINARY_DIR}/${_base}.pb.cc)
    set(_out_h ${CMAKE_BINARY_DIR}/${_base}.pb.h)
    add_custom_command(
      OUTPUT ${_out_cc} ${_out_h}
      COMMAND protobuf::protoc ${_proto_path} --cpp_out=${CMAKE_BINARY_DIR} ${_abs}
      COMMAND sed -i -f ${CMAKE_SOURCE_DIR}/cmake/defer_descriptors.sed ${_out_cc}
      DEPENDS ${_abs} protobuf::protoc ${CMAKE_SOURCE_DIR}/cmake/defer_descriptors.sed
      COMMENT "protoc ${_rel}")
    list(APPEND _srcs ${_out_cc})
  endforeach()
  add_library(${A_NAME} STATIC ${_srcs})
  target_link_libraries(${A_NAME} PUBLIC protobuf::libprotobuf open_util_proto_deferred ${A_DEPS})
  target_compile_options(${A_NAME} PRIVATE -Wno-unused -w)
  # The descriptor tables of its files that extend the tree's own messages.
  set_property(TARGET ${A_NAME} PROPERTY TARVEX_EXTENSION_TABLES "${_extension_tables}")
endfunction()

# The symbol protoc gives a file's descriptor table: every character of the
# path that is not a letter or digit becomes _ and its hex code.
function(tarvex_descriptor_table_symbol path out)
  set(_id "")
  string(LENGTH "${path}" _n)
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE ${_last})
    string(SUBSTRING "${path}" ${_i} 1 _c)
    if(_c MATCHES "[A-Za-z0-9]")
      string(APPEND _id "${_c}")
    else()
      string(HEX "${_c}" _hex)
      string(APPEND _id "_${_hex}")
    endif()
  endforeach()
  set(${out} "descriptor_table_${_id}" PARENT_SCOPE)
endfunction()

# tarvex_glob_library(DEPS ... [TEST_DEPS ...] [EXCLUDE file.cc ...])
# The directory's library is every *.cc that is not a test, benchmark or main;
# every foo_test.cc becomes the test <dir_target>_foo_test. Several people can
# add files to such a directory without touching this file.
function(tarvex_glob_library)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  tarvex_dir_target(_name)
  file(GLOB _all CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cc)
  set(_lib_srcs)
  set(_tests)
  foreach(_f IN LISTS _all)
    if(_f IN_LIST A_EXCLUDE)
      continue()
    elseif(_f MATCHES "_test\\.cc$")
      list(APPEND _tests ${_f})
    elseif(_f MATCHES "(_benchmark|_main)\\.cc$")
      continue()
    else()
      list(APPEND _lib_srcs ${_f})
    endif()
  endforeach()
  if(_lib_srcs)
    add_library(${_name} STATIC ${_lib_srcs})
    target_link_libraries(${_name} PUBLIC ${A_DEPS})
  else()
    add_library(${_name} INTERFACE)
    target_link_libraries(${_name} INTERFACE ${A_DEPS})
  endif()
  foreach(_t IN LISTS _tests)
    string(REGEX REPLACE "\\.cc$" "" _base ${_t})
    tarvex_test(NAME ${_name}_${_base} SRCS ${_t} DEPS ${_name} ${A_TEST_DEPS})
  endforeach()
endfunction()

# tarvex_fuzz(NAME n SRCS n_fuzz.cc DEPS x y): a libFuzzer target, built into
# build/fuzz/ with -DTARVEX_FUZZ=ON only. Its seed corpus is fuzz/corpus/<n>/.
function(tarvex_fuzz)
  cmake_parse_arguments(A "" "NAME" "SRCS;DEPS" ${ARGN})
  if(NOT TARVEX_FUZZ)
    return()
  endif()
  add_executable(${A_NAME} EXCLUDE_FROM_ALL ${A_SRCS})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_all ${A_NAME})
endfunction()

# Every schema group of the tree, linked whole into the programs that carry
# all schemas, so that each schema file registers at start although nothing
# calls into it.
add_library(tarvex_schemas INTERFACE)

# For a program that links only the schema files it uses (and their imports):
# every file that extends the tree's own messages among the schema groups and
# the schema libraries they import, each linked although nothing refers to
# it, so that the messages the program reads still find all their extensions.
add_library(tarvex_schema_extensions INTERFACE)

# tarvex_schema_group(lib): adds a schema library to tarvex_schemas.
function(tarvex_schema_group name)
  target_link_libraries(tarvex_schemas INTERFACE ${name})
  target_link_options(tarvex_schemas INTERFACE
                      "SHELL:-Wl,--whole-archive $<TARGET_FILE:${name}> -Wl,--no-whole-archive")
  set_property(GLOBAL APPEND PROPERTY TARVEX_SCHEMA_GROUPS ${name})
endfunction()

# Fills tarvex_schema_extensions once every directory is read (a group's
# imports may be defined after it).
function(tarvex_collect_schema_extensions)
  get_property(_todo GLOBAL PROPERTY TARVEX_SCHEMA_GROUPS)
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _lib)
    if(_lib IN_LIST _seen OR NOT TARGET ${_lib})
      continue()
    endif()
    list(APPEND _seen ${_lib})
    get_target_property(_type ${_lib} TYPE)
    if(NOT _type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    get_target_property(_tables ${_lib} TARVEX_EXTENSION_TABLES)
    if(_tables)
      target_link_libraries(tarvex_schema_extensions INTERFACE ${_lib})
      foreach(_table IN LISTS _tables)
        target_link_options(tarvex_schema_extensions INTERFACE "LINKER:--undefined=${_table}")
      endforeach()
    endif()
    get_target_property(_deps ${_lib} LINK_LIBRARIES)
    if(_deps)
      list(APPEND _todo ${_deps})
    endif()
  endwhile()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tarvex_collect_schema_extensions)
