# What `cmake --install` puts in place besides the programs, and the Debian
# package of that install.
include(GNUInstallDirs)

set(SAGELET_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/sagelet)

install(FILES
  ${PROJECT_SOURCE_DIR}/man/SGLT10-1.1
  ${PROJECT_SOURCE_DIR}/man/SGLT10-2.1
  ${PROJECT_SOURCE_DIR}/man/sagelet.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES
  ${PROJECT_SOURCE_DIR}/man/sagelet.cfg.5
  ${PROJECT_SOURCE_DIR}/man/sagelet.dat.5
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES
  ${PROJECT_SOURCE_DIR}/example/sagelet.cfg
  ${PROJECT_SOURCE_DIR}/example/sagelet.dat
  DESTINATION ${SAGELET_DATA_DESTINATION}/example)

# The service names the installed SGLT10-1.EXE, and the prefix is known only
# when installing (cmake --install --prefix). Each prefix gets its own copy
# of the unit, so that installs to different prefixes cannot meet.
install(CODE "
  set(SAGELET_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  string(MD5 unit_tag \"\$ENV{DESTDIR}\${SAGELET_BINDIR}\")
  set(unit_dir \"${PROJECT_BINARY_DIR}/packaging/units-\${unit_tag}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/systemd/sagelet@.service.in\" \"\${unit_dir}/sagelet@.service\" @ONLY)
  file(INSTALL \"\${unit_dir}/sagelet@.service\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${SAGELET_DATA_DESTINATION}/systemd\")
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/sagelet@.timer
  DESTINATION ${SAGELET_DATA_DESTINATION}/systemd)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sagelet)
set(CPACK_PACKAGE_VENDOR Pelmorandix)
set(CPACK_PACKAGE_CONTACT "Pelmorandix <sagelet@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tips-and-advice screens for a bulletin board")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "SGLT10-1.EXE and SGLT10-2.EXE write a board's plain and ANSI tips screens,
one tip for each quarter hour. The sagelet command checks a board, shows
its screens as callers see them and lists when each tip is shown.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Install with CMAKE_INSTALL_PREFIX=/usr into a staging DESTDIR, so that the
# service names /usr/bin/SGLT10-1.EXE.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
