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

if(EMSCRIPTEN)
  # The static site of make web: the page, the converter beside it, and the
  # zip library that make web installs from npm (web/package-lock.json), with
  # its licence.
  install(FILES web/index.html web/style.css web/app.js web/viewer.js web/tile_sheet.js
                web/api.js web/worker.js web/sw.js
          DESTINATION .)
  # The viewer's own modules.
  install(FILES web/view/plan_view.js web/view/view_link.js web/view/bitmap_save.js DESTINATION view)
  install(FILES web/node_modules/fflate/umd/index.js DESTINATION . RENAME fflate.js)
  install(FILES web/node_modules/fflate/LICENSE DESTINATION . RENAME fflate-LICENSE.txt)
  install(FILES $<TARGET_FILE:lev2bmp_web> $<TARGET_FILE_DIR:lev2bmp_web>/lev2bmp.wasm
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME web)
  # There is nothing in the site to strip.
  set(CPACK_STRIP_FILES OFF)
elseif(WIN32)
  # One folder: the program, and its manual as text, since Windows has no man.
  set(CMAKE_INSTALL_BINDIR .)
  # Formatted in a cmake of its own, whose settings stay its own.
  install(CODE "set(manual \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lev2bmp.txt\")
                message(STATUS \"Installing: \${manual}\")
                execute_process(COMMAND \"\${CMAKE_COMMAND}\" -DCRLF=ON
                                        [[-DMANUAL=${PROJECT_SOURCE_DIR}/docs/lev2bmp.1]]
                                        \"-DOUTPUT=\${manual}\"
                                        -P [[${CMAKE_CURRENT_LIST_DIR}/manual_text.cmake]]
                                COMMAND_ERROR_IS_FATAL ANY)
                list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${manual}\")")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  install(FILES docs/lev2bmp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_PACKAGE_CONTACT "lev2bmp developers")
  # dpkg-shlibdeps finds what the program links against (the C library alone:
  # the C++ runtime is linked in).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian's manual pages are compressed; make install's stays as it is.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_manual.cmake)
endif()

include(CPack)
