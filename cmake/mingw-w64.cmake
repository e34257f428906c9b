# Cross-builds for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix,
# whose thread model gives GoogleTest std::thread and std::mutex). The tests run
# under Wine when it is installed; see the WIN32 part of CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LEV2BMP_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target prefix of the MinGW-w64 tools")
find_program(CMAKE_C_COMPILER NAMES ${LEV2BMP_MINGW_PREFIX}-gcc-posix ${LEV2BMP_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LEV2BMP_MINGW_PREFIX}-g++-posix ${LEV2BMP_MINGW_PREFIX}-g++ REQUIRED)

# Headers, libraries and packages come from the target's tree only, never from
# the build machine's /usr (its GoogleTest is a Linux library).
set(CMAKE_FIND_ROOT_PATH /usr/${LEV2BMP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
