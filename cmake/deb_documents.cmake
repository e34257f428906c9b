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

# The licence's text after its title, each line indented by one blank and an
# empty line written as a lone point.
file(READ "${CPACK_LEV2BMP_SOURCE_DIR}/LICENSE" licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE "\n" ";" licence "${licence}")
list(GET licence 2 holder)
string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${holder}")
list(SUBLIST licence 4 -1 terms)
set(body "")
foreach(line IN LISTS terms)
  if(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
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
