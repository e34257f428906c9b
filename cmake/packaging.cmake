# What an install puts where in each kind of build, and the package CPack
# makes of it (make package): a .deb of the Linux program, a zip of the
# Windows one, a zip of the browser site. The program itself is installed by
# the install(TARGETS) rule beside its target in CMakeLists.txt.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME lev2bmp)
set(CPACK_PACKAGE_VENDOR lev2bmp)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn one level of a 16-colour EGA tile game into a Windows bitmap")
# Lines of a width that dpkg shows as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "lev2bmp reads one level file of a 16-colour EGA tile game and the three"
       "graphics files beside it, and writes a picture of the whole level: a 4-bit"
       "Windows bitmap with every background tile in its cell and the level's"
       "sprites drawn over the tiles.")
set(CPACK_STRIP_FILES ON)
# The manual pages, one a line: the .deb installs each, the Windows zip holds
# each as text.
set(LEV2BMP_MANUAL_PAGES
    docs/lev2bmp.1
    docs/lev2bmp-diff.1
)

# A text file of the sources with Windows line ends (for Notepad before 2018),
# made at configure time and installed under the name given.
function(lev2bmp_install_crlf_text source name)
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${PROJECT_BINARY_DIR}/crlf/${name} "${text}")
  install(FILES ${PROJECT_BINARY_DIR}/crlf/${name} DESTINATION .)
endfunction()

if(EMSCRIPTEN)
  # The static site of make web, whose files src/web/CMakeLists.txt lists.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME web)
  # There is nothing in the site to strip.
  set(CPACK_STRIP_FILES OFF)
elseif(WIN32)
  # One folder: the program, a README for Windows users, the licence, and the
  # manual as text in its Windows wording, since Windows has no man.
  set(CMAKE_INSTALL_BINDIR .)
  lev2bmp_install_crlf_text(docs/README-windows.txt README.txt)
  lev2bmp_install_crlf_text(LICENSE LICENSE.txt)
  foreach(page IN LISTS LEV2BMP_MANUAL_PAGES)
    get_filename_component(name ${page} NAME_WE)
    # Formatted in a cmake of its own, whose settings stay its own.
    install(CODE "set(manual \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${name}.txt\")
                  message(STATUS \"Installing: \${manual}\")
                  execute_process(COMMAND \"\${CMAKE_COMMAND}\" -DCRLF=ON -DWINDOWS=ON
                                          [[-DMANUAL=${PROJECT_SOURCE_DIR}/${page}]]
                                          \"-DOUTPUT=\${manual}\"
                                          -P [[${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake]]
                                  COMMAND_ERROR_IS_FATAL ANY)
                  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${manual}\")")
  endforeach()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  install(FILES ${LEV2BMP_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(LEV2BMP_PACKAGE_CONTACT "lev2bmp developers <lev2bmp@example.org>" CACHE STRING
      "The .deb's Maintainer, a name and an address")
  set(CPACK_PACKAGE_CONTACT "${LEV2BMP_PACKAGE_CONTACT}")
  # dpkg-shlibdeps finds what the program links against (the C library alone:
  # the C++ runtime is linked in), at the version of the C library here: a .deb
  # built on a newer release does not install on an older one, so its name says
  # which release it was built on, e.g. lev2bmp_1.0.0_debian12_amd64.deb.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(LEV2BMP_OS_RELEASE /etc/os-release CACHE FILEPATH
      "The os-release file of the system the .deb is built for (in a chroot, say)")
  if(EXISTS "${LEV2BMP_OS_RELEASE}")
    file(STRINGS "${LEV2BMP_OS_RELEASE}" osRelease REGEX "^(ID|VERSION_ID|VERSION_CODENAME)=")
    set(ID "")
    set(VERSION_ID "")
    set(VERSION_CODENAME "")
    foreach(line IN LISTS osRelease)
      if(line MATCHES "^([A-Z_]+)=\"?([^\"]*)\"?$")
        set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
      endif()
    endforeach()
    # A rolling release (Debian's testing) has a code name and no number.
    if(VERSION_ID STREQUAL "")
      set(VERSION_ID "${VERSION_CODENAME}")
    endif()
    find_program(LEV2BMP_DPKG dpkg)
    if(ID MATCHES "^[a-z0-9.+-]+$" AND LEV2BMP_DPKG)
      execute_process(COMMAND ${LEV2BMP_DPKG} --print-architecture
                      OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(REGEX REPLACE "[^A-Za-z0-9.+~-]" "" release "${ID}${VERSION_ID}")
      set(CPACK_DEBIAN_FILE_NAME
          "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${release}_${architecture}.deb")
    endif()
  endif()
  # Debian's manual pages are compressed (make install's stays as it is); the
  # documents Debian asks of every package, and the program stripped as
  # Debian strips it.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_manual.cmake
                              ${CMAKE_CURRENT_LIST_DIR}/deb_documents.cmake)
  set(CPACK_LEV2BMP_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_LEV2BMP_STRIP ${CMAKE_STRIP})
endif()

# The site's zip carries the licence beside the site, which itself stays as
# make web installs it.
if(EMSCRIPTEN)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/zip_licence.cmake)
  set(CPACK_LEV2BMP_SOURCE_DIR ${PROJECT_SOURCE_DIR})
endif()

include(CPack)
