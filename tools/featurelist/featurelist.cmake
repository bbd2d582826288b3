# tarvex_feature_list_proto(NAME lib TEMPLATE x.proto.in TABLE flags.tsv [DEPS libs])
# Writes the schema file x.proto into the build tree (the template with the
# table's flag fields put in) and compiles it into the proto library lib;
# include its header as "dir/x.pb.h".
include(${CMAKE_SOURCE_DIR}/tools/common/generate.cmake)
set(TARVEX_FEATURELIST_GEN ${CMAKE_SOURCE_DIR}/tools/featurelist/featurelist_gen.py)
function(tarvex_feature_list_proto)
  cmake_parse_arguments(A "" "NAME;TEMPLATE;TABLE" "DEPS" ${ARGN})
  get_filename_component(_template ${A_TEMPLATE} ABSOLUTE)
  get_filename_component(_table ${A_TABLE} ABSOLUTE)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_template})
  string(REGEX REPLACE "\\.in$" "" _rel ${_rel})
  file(RELATIVE_PATH _table_rel ${CMAKE_SOURCE_DIR} ${_table})
  file(RELATIVE_PATH _template_rel ${CMAKE_SOURCE_DIR} ${_template})
  tarvex_generate(OUT _proto SCRIPT ${TARVEX_FEATURELIST_GEN}
                  ARGS --template ${_template} --table ${_table} --out ${CMAKE_BINARY_DIR} --name ${_rel}
                       --source-note "${_template_rel} and ${_table_rel} by tools/featurelist"
                  DEPENDS ${_template} ${_table}
                  COMMENT "featurelist_gen ${_rel}")
  set_source_files_properties(${_proto} PROPERTIES GENERATED TRUE TARVEX_PROTO_TEMPLATE ${_template})
  tarvex_proto_library(NAME ${A_NAME} PROTOS ${_proto} DEPS ${A_DEPS})
endfunction()
