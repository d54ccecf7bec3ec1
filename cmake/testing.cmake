# GoogleTest for both builds. The Windows build compiles Debian's googletest
# sources with the cross compiler; the native build uses the same sources.
set(ZAV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${ZAV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# zav_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK ...]
#               [FIXTURES ...] [TIMEOUT s])
# One test executable; every GoogleTest case becomes its own ctest test.
# Windows tests run under Wine through the toolchain's emulator, which boots
# the build tree's private prefix on first use.
function(zav_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/test_startup.cpp)
  zav_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(ZAV_X86)
    # Listing the cases would run the 32-bit program at build time, on
    # machines that cannot run it too: each program is one ctest test, whose
    # cases run one after another (so its timeout covers them all). The
    # emulator reports it skipped where no 32-bit code runs.
    add_test(NAME x86_${name} COMMAND ${name})
    math(EXPR whole_timeout "${ARG_TIMEOUT} * 8")
    if(whole_timeout GREATER 1800)
      set(whole_timeout 1800)
    endif()
    set_tests_properties(x86_${name} PROPERTIES TIMEOUT ${whole_timeout} SKIP_RETURN_CODE 77)
    foreach(prop IN ITEMS LABELS RESOURCE_LOCK)
      if(ARG_${prop})
        set_property(TEST x86_${name} PROPERTY ${prop} ${ARG_${prop}})
      endif()
    endforeach()
    if(ARG_FIXTURES)
      set_property(TEST x86_${name} PROPERTY FIXTURES_REQUIRED ${ARG_FIXTURES})
    endif()
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)

  # gtest_discover_tests passes its PROPERTIES on as one flat list, so a
  # property with several values (two resource locks) would shift every pair
  # after it. Set them instead from a script that ctest runs right after the
  # discovery, on the list of tests it found.
  # The harness saves a hung test's thread stacks before ctest's time-out
  # would kill it unseen (scripts/wine-test-run).
  math(EXPR deadline "${ARG_TIMEOUT} * 3 / 4")
  set(props "TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT ZAV_TEST_DEADLINE=${deadline}")
  foreach(prop IN ITEMS LABELS RESOURCE_LOCK FIXTURES)
    if(ARG_${prop})
      set(key ${prop})
      if(prop STREQUAL "FIXTURES")
        set(key FIXTURES_REQUIRED)
      endif()
      string(APPEND props " ${key} \"${ARG_${prop}}\"")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${script}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
