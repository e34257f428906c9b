# make uninstall: removes every file that make install (`cmake --install BUILD
# --prefix PREFIX`) puts under PREFIX, and nothing else. Which files those are
# is found by installing once more into a scratch folder, so that the list is
# always that of the build's install rules; folders are left, as other
# programs' files may be in them.
#
#   cmake -DBUILD_DIR=build -DPREFIX=/usr/local -P uninstall.cmake
foreach(name BUILD_DIR PREFIX)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "uninstall.cmake needs -D${name}=...")
  endif()
endforeach()
if(NOT IS_ABSOLUTE "${PREFIX}")
  message(FATAL_ERROR "uninstall.cmake needs an absolute PREFIX, not ${PREFIX}")
endif()

set(scratch "${BUILD_DIR}/uninstall-scratch")
file(REMOVE_RECURSE "${scratch}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${scratch}"
                        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot tell what the install puts where:\n${output}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${scratch}" "${scratch}/*")
file(REMOVE_RECURSE "${scratch}")
if(NOT installed)
  message(FATAL_ERROR "the install of ${BUILD_DIR} puts no file anywhere")
endif()

foreach(file IN LISTS installed)
  set(path "/${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
      message(FATAL_ERROR "cannot remove ${path} (does it need root?)")
    endif()
  endif()
endforeach()
