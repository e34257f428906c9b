# Run by CPack on the site's files before it zips them: the licence goes into
# the zip beside the site, as LICENSE.txt.
file(COPY_FILE "${CPACK_LEV2BMP_SOURCE_DIR}/LICENSE"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/LICENSE.txt")
