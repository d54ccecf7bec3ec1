# Warnings and optimisation shared by every target of ours.
# Release means -O3: GCC vectorises the conversion row loops only from -O3 on.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(CMAKE_CXX_FLAGS_RELEASE "-O3 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELEASE "-O3 -DNDEBUG")
  set(ZAV_WARNING_FLAGS -Wall -Wextra)
  if(ZAV_WERROR)
    list(APPEND ZAV_WARNING_FLAGS -Werror)
  endif()
elseif(MSVC)
  set(ZAV_WARNING_FLAGS /W4)
  if(ZAV_WERROR)
    list(APPEND ZAV_WARNING_FLAGS /WX)
  endif()
endif()

if(WIN32 AND MINGW)
  # Everything static: the binaries must run on a clean Windows without the
  # mingw runtime DLLs (libstdc++, libgcc, winpthread).
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(ZAV_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZAV_FUZZ AND NOT WIN32)
  # Every library the fuzz targets link is instrumented for coverage and
  # checked by the sanitizers; only the targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# zav_target_defaults(<target>): the warnings and Windows defines our own code
# is compiled with (third-party code such as GoogleTest keeps its own flags).
function(zav_target_defaults target)
  target_compile_options(${target} PRIVATE ${ZAV_WARNING_FLAGS})
  if(WIN32)
    target_compile_definitions(${target} PRIVATE
      UNICODE _UNICODE NOMINMAX STRSAFE_NO_DEPRECATE
      _WIN32_WINNT=0x0A00)
  endif()
endfunction()

# zav_add_library(<name> <source>... [PUBLIC <item>...] [PRIVATE <item>...]):
# a static library of our own code, compiled with the defaults above.
function(zav_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
  add_library(${name} STATIC ${arg_UNPARSED_ARGUMENTS})
  zav_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()
