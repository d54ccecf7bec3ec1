# Cross build of the real 64-bit Windows binaries with mingw-w64. Tests run
# under Wine through ctest.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZAV_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64-common.cmake)

# Every Windows executable that ctest (or gtest discovery) starts goes through
# this wrapper, which runs it under Wine in the build tree's private prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test-run ${CMAKE_BINARY_DIR}/wineprefix)
