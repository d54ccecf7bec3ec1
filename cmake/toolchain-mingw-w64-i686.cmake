# Cross build of the 32-bit virtual camera module (and, where 32-bit code
# runs, its in-process tests) with mingw-w64 for i686. Only the module is
# shipped from this build: 32-bit apps load it, zav-vcam stays 64-bit.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZAV_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64-common.cmake)

# The tests of this build run under Wine in its own prefix, through a wrapper
# that reports them skipped on a machine that runs no 32-bit code.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test-run32 ${CMAKE_BINARY_DIR}/wineprefix)
