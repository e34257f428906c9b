# GoogleTest built from its sources, for a build that finds none installed: a
# cross-build for Windows cannot link the build machine's library, and a
# native Windows build often has none. Debian's googletest package keeps the
# sources in /usr/src/googletest.
# A native build looks only where it is told (-DLEV2BMP_GTEST_SOURCE=DIR).
set(default_source "")
if(CMAKE_CROSSCOMPILING)
  set(default_source /usr/src/googletest)
endif()
set(LEV2BMP_GTEST_SOURCE "${default_source}" CACHE PATH "GoogleTest sources, built when no GoogleTest is installed")
if(LEV2BMP_GTEST_SOURCE AND EXISTS ${LEV2BMP_GTEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # The C runtime as the rest of the build has it (system_checks.cmake).
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${LEV2BMP_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
