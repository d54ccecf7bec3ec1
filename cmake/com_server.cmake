# zav_add_com_server(<name> SOURCES ... [LIBS ...]): an in-process COM server
# DLL of DirectShow filters. Clients load it by the plain file name that
# registration writes under InprocServer32, so it has no "lib" prefix.
function(zav_add_com_server name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS")
  add_library(${name} SHARED ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  zav_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} zav_dshow strmiids ole32 oleaut32 uuid)
endfunction()
