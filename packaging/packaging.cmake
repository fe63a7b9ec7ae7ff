# What `cmake --install` puts in place besides the programs, and the Debian
# package of that install.
include(GNUInstallDirs)

# Windows gets a zip of its own instead.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
  return()
endif()

set(SAGELET_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/sagelet)
# Where systemd looks for the units of packages, under any prefix: /usr and
# /usr/local both have their lib/systemd/system in its search path.
set(SAGELET_UNIT_DESTINATION lib/systemd/system)

# Manual pages and the changelog go in compressed, as Debian's policy wants:
# gzip -9n, so that the same sources give the same bytes.
set(SAGELET_COMPRESSED_DIR ${PROJECT_BINARY_DIR}/packaging/compressed)
set(SAGELET_COMPRESSED_FILES)
function(sagelet_compressed source name)
  set(copy ${SAGELET_COMPRESSED_DIR}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
  set(SAGELET_COMPRESSED_FILES ${SAGELET_COMPRESSED_FILES} ${copy}.gz PARENT_SCOPE)
endfunction()
foreach(page SGLT10-1.EXE.1 sagelet.1 sagelet.cfg.5 sagelet.dat.5)
  sagelet_compressed(${PROJECT_SOURCE_DIR}/man/${page} ${page})
endforeach()
sagelet_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
add_custom_target(compressed_files ALL DEPENDS ${SAGELET_COMPRESSED_FILES})

install(FILES ${SAGELET_COMPRESSED_DIR}/SGLT10-1.EXE.1.gz ${SAGELET_COMPRESSED_DIR}/sagelet.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SAGELET_COMPRESSED_DIR}/sagelet.cfg.5.gz ${SAGELET_COMPRESSED_DIR}/sagelet.dat.5.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# One page tells of both programs; the name of each finds it. A link
# installs as a link.
file(MAKE_DIRECTORY ${SAGELET_COMPRESSED_DIR})
file(CREATE_LINK SGLT10-1.EXE.1.gz ${SAGELET_COMPRESSED_DIR}/SGLT10-2.EXE.1.gz SYMBOLIC)
install(FILES ${SAGELET_COMPRESSED_DIR}/SGLT10-2.EXE.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${SAGELET_COMPRESSED_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${SAGELET_UNIT_DESTINATION}\")
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/sagelet@.timer
  DESTINATION ${SAGELET_UNIT_DESTINATION})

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
# sagelet show --png loads libansilove when it is there; chronic sends cron
# a run's output only when the run fails.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libansilove1)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS moreutils)
# The scripts that stop, disable and, on purge, forget the boards' timers.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack asks dpkg for the build machine's architecture; a cross build's
# package holds the target's programs.
if(CMAKE_CROSSCOMPILING)
  set(debian_architectures aarch64 arm64 x86_64 amd64 armv7l armhf i686 i386)
  list(FIND debian_architectures ${CMAKE_SYSTEM_PROCESSOR} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET debian_architectures ${at} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  endif()
endif()
# Install with CMAKE_INSTALL_PREFIX=/usr into a staging DESTDIR, so that the
# service names /usr/bin/SGLT10-1.EXE.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package's tests: the crontab line, the Windows task, and the package
# on a booted systemd in a container.
if(BUILD_TESTING)
  add_executable(packaging_test ${CMAKE_CURRENT_LIST_DIR}/packaging_test.cpp)
  # The container is Debian 12 of the build machine's architecture, and a
  # sanitizer build's package would need the sanitizer's runtime there.
  if(NOT SAGELET_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
    target_sources(packaging_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/container_test.cpp)
  endif()
  add_dependencies(packaging_test sagelet plaingen ansigen compressed_files)
  # The reader of sagelet status --json.
  target_link_libraries(packaging_test PRIVATE libsagelet)
  target_compile_definitions(packaging_test PRIVATE
    SAGELET_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SAGELET_BINARY_DIR="${PROJECT_BINARY_DIR}"
    CPACK_COMMAND_PATH="${CMAKE_CPACK_COMMAND}")
  # The booted container needs root as well.
  set(booted_tests "SageletPackageBooted.*")
  sagelet_add_tests(packaging_test LABELS package PROGRAM SageletCrontabLine.* FILTER "-${booted_tests}" TIMEOUT 300)
  if(NOT SAGELET_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
    sagelet_add_tests(packaging_test LABELS package root FILTER "${booted_tests}" TIMEOUT 300)
  endif()
endif()
