# Run by CPack on the .deb's files before it packs them: the documents Debian
# asks of every package in /usr/share/doc/PACKAGE (the licence as a copyright
# file in Debian's machine-readable format, and the changelog, compressed),
# and each program stripped of the sections Debian's own packages drop.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "no bin folder in ${root}")
endif()
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")

# The licence's holder, from its copyright line, and its terms after that
# line, each line indented by one blank and an empty line written as a point.
file(READ "${CPACK_LEV2BMP_SOURCE_DIR}/LICENSE" licence)
if(NOT licence MATCHES "^[^\n]*\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE is not a title, a copyright line and the terms")
endif()
set(holder "${CMAKE_MATCH_1}")
set(terms "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " body " ${terms}\n")
string(REGEX REPLACE " $" "" body "${body}")
file(WRITE "${doc}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     "${body}")

# -n: no name or time in the header, so that the same changelog packs the same.
file(COPY_FILE "${CPACK_LEV2BMP_SOURCE_DIR}/cmake/deb_changelog" "${doc}/changelog")
execute_process(COMMAND gzip -9n "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)

file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_LEV2BMP_STRIP}" --remove-section=.comment
                          --remove-section=.note --strip-unneeded "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
