# Installs the build into a fresh prefix with `cmake --install BUILD --prefix
# DIR`, as `make install` does, and checks what lands there: the program, which
# must run and tell the project's version, and the manual page, which must be
# the one in docs/ and, where groff is at hand, format without a warning; then
# that make uninstall (cmake/uninstall.cmake) takes them away again.
# Run by ctest: cmake -DBUILD_DIR=... -DPREFIX=... -DSOURCE_MAN=... -DVERSION=...
#   [-DGROFF=...] -P install_test.cmake
foreach(name BUILD_DIR PREFIX SOURCE_MAN VERSION)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "install_test.cmake needs -D${name}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if(NOT installed STREQUAL
   "bin/lev2bmp;bin/lev2bmp-diff;share/man/man1/lev2bmp-diff.1;share/man/man1/lev2bmp.1")
  message(FATAL_ERROR "installed: ${installed}; expected bin/lev2bmp, bin/lev2bmp-diff and "
                      "share/man/man1/lev2bmp.1, lev2bmp-diff.1")
endif()
execute_process(COMMAND "${PREFIX}/bin/lev2bmp-diff" --version RESULT_VARIABLE status
                OUTPUT_VARIABLE shown ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT shown STREQUAL "lev2bmp-diff ${VERSION}\n" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "the installed lev2bmp-diff --version gave status ${status}, "
                      "output '${shown}', errors '${errors}'")
endif()
file(SHA256 "${PREFIX}/share/man/man1/lev2bmp-diff.1" installedHash)
get_filename_component(docs "${SOURCE_MAN}" DIRECTORY)
file(SHA256 "${docs}/lev2bmp-diff.1" sourceHash)
if(NOT installedHash STREQUAL sourceHash)
  message(FATAL_ERROR "the installed manual page of lev2bmp-diff differs from ${docs}/lev2bmp-diff.1")
endif()

execute_process(COMMAND "${PREFIX}/bin/lev2bmp" --version RESULT_VARIABLE status
                OUTPUT_VARIABLE shown ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT shown STREQUAL "lev2bmp ${VERSION}\n" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "the installed lev2bmp --version gave status ${status}, "
                      "output '${shown}', errors '${errors}'")
endif()

set(man "${PREFIX}/share/man/man1/lev2bmp.1")
file(SHA256 "${man}" installedHash)
file(SHA256 "${SOURCE_MAN}" sourceHash)
if(NOT installedHash STREQUAL sourceHash)
  message(FATAL_ERROR "the installed manual page differs from ${SOURCE_MAN}")
endif()
if(DEFINED GROFF)
  execute_process(COMMAND "${GROFF}" -man -Tutf8 -ww -z "${man}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "groff finds fault with the manual page:\n${output}")
  endif()
endif()

# make uninstall takes away what the install put there, and only that: a file
# of another program beside it stays, and so does one of the same name under
# another prefix.
set(uninstall "${CMAKE_CURRENT_LIST_DIR}/../cmake/uninstall.cmake")
file(WRITE "${PREFIX}/bin/another-program" "stays\n")
file(WRITE "${PREFIX}-other/bin/lev2bmp" "stays\n")
foreach(round first again)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${BUILD_DIR} -DPREFIX=${PREFIX}
                          -P "${uninstall}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${round} uninstall failed (${status}):\n${output}")
  endif()
  file(GLOB_RECURSE left RELATIVE "${PREFIX}" "${PREFIX}/*")
  if(NOT left STREQUAL "bin/another-program")
    message(FATAL_ERROR "after the ${round} uninstall the prefix holds: ${left}")
  endif()
endforeach()
if(NOT EXISTS "${PREFIX}-other/bin/lev2bmp")
  message(FATAL_ERROR "the uninstall removed a file under another prefix")
endif()
if(EXISTS "${BUILD_DIR}/uninstall-scratch")
  message(FATAL_ERROR "the uninstall left its scratch folder in ${BUILD_DIR}")
endif()
file(REMOVE_RECURSE "${PREFIX}-other")
file(REMOVE_RECURSE "${PREFIX}")
