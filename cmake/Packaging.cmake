# Debian package of the installed layout (cmake/Install.cmake):
#   cmake --build build && (cd build && cpack -G DEB)
# gives build/ombrixtool_<version>_<arch>.deb; dependencies come from
# dpkg-shlibdeps. scripts/test.d/install.sh builds it and runs lintian.

set(CPACK_PACKAGE_NAME ombrixtool)
set(CPACK_PACKAGE_VENDOR "OmbrixTool maintainers")
set(CPACK_PACKAGE_CONTACT "OmbrixTool maintainers <maintainers@ombrixtool.example>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service, configuration and production tool for DMX/RDM fixtures")
# CPack puts the summary in front as the synopsis; this is the long text.
set(CPACK_PACKAGE_DESCRIPTION "OmbrixTool finds LED fixtures that speak DMX512 and RDM behind an Enttec
DMX USB Pro or Pro Mk2 widget, an Art-Net node or the maker's own USB
devices, reads and changes their settings, addresses them in wiring order,
drives test levels and updates their firmware. The package holds the
customer, manufacturing and engineering editions, the command-line tool
ombrix-cli and the line simulator ombrix-sim, and a udev rule that gives
the logged-in user access to the widgets.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(NOT WIN32)
  # Every Debian package carries its copyright and a compressed changelog.
  set(_deb ${CMAKE_SOURCE_DIR}/packaging/debian)
  set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
  find_program(GZIP gzip)
  if(GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
      COMMAND ${GZIP} -9nc ${_deb}/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
      DEPENDS ${_deb}/changelog VERBATIM)
    add_custom_target(ombrix_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_doc})
  endif()
  install(FILES ${_deb}/copyright DESTINATION ${_doc})
endif()

include(CPack)
