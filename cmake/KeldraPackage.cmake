# Installing and packaging: the three programs, the assets with their font licences, the desktop
# entry and icons, manual pages and bash completion, under /usr in a Debian package
# (scripts/package). The runtime dependencies are worked out by dpkg-shlibdeps from the libraries
# the programs link, not written down by hand.
include(GNUInstallDirs)

set(KELDRA_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KELDRA_MAN_DIR ${CMAKE_BINARY_DIR}/man)

install(TARGETS keldra keldra-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/assets/keldra-console.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/keldra-console/assets)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Manual pages: keldra(1) from the commands' own help (keldra --man-page), keldra-sim(1) with its
# options from its own --help, keldra-console(1) as written. All gzipped, as Debian keeps them.
add_custom_command(
  OUTPUT ${KELDRA_MAN_DIR}/keldra.1.gz ${KELDRA_MAN_DIR}/keldra-sim.1.gz ${KELDRA_MAN_DIR}/keldra-console.1.gz
  COMMAND ${CMAKE_COMMAND} -DKELDRA=$<TARGET_FILE:keldra> -DSIM=$<TARGET_FILE:keldra-sim>
          -DTEMPLATE_DIR=${KELDRA_PACKAGE_DIR}/man -DOUT=${KELDRA_MAN_DIR}
          -DPROJECT_VERSION=${PROJECT_VERSION} -DKELDRA_RELEASE_DATE=${KELDRA_RELEASE_DATE}
          -P ${PROJECT_SOURCE_DIR}/cmake/KeldraManPages.cmake
  DEPENDS keldra keldra-sim ${KELDRA_PACKAGE_DIR}/man/keldra-sim.1.in ${KELDRA_PACKAGE_DIR}/man/keldra-console.1
          ${PROJECT_SOURCE_DIR}/cmake/KeldraManPages.cmake
  COMMENT "Manual pages")
add_custom_target(keldra_man_pages ALL DEPENDS ${KELDRA_MAN_DIR}/keldra.1.gz ${KELDRA_MAN_DIR}/keldra-sim.1.gz
                                               ${KELDRA_MAN_DIR}/keldra-console.1.gz)
install(FILES ${KELDRA_MAN_DIR}/keldra.1.gz ${KELDRA_MAN_DIR}/keldra-sim.1.gz ${KELDRA_MAN_DIR}/keldra-console.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${KELDRA_PACKAGE_DIR}/keldra.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME keldra)

# The package's own documents: copyright (the fonts' licence included), changelog, serial access.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/package-doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package-doc
  COMMAND gzip -9nc ${KELDRA_PACKAGE_DIR}/changelog > ${CMAKE_BINARY_DIR}/package-doc/changelog.gz
  DEPENDS ${KELDRA_PACKAGE_DIR}/changelog)
add_custom_target(keldra_package_doc ALL DEPENDS ${CMAKE_BINARY_DIR}/package-doc/changelog.gz)
install(FILES ${KELDRA_PACKAGE_DIR}/copyright ${KELDRA_PACKAGE_DIR}/serial-access.md
              ${CMAKE_BINARY_DIR}/package-doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keldra-console)

# The MQTT gateway: a systemd template unit (one gateway per bus, /etc/keldra/NAME.conf), an example
# configuration, and the system user it runs as, made by the postinst.
install(FILES ${KELDRA_PACKAGE_DIR}/systemd/keldra-serve@.service DESTINATION /lib/systemd/system)
install(FILES ${KELDRA_PACKAGE_DIR}/keldra-serve.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keldra-console/examples)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KELDRA_PACKAGE_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keldra-console)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Keldra Console developers <console@keldra.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Keldra Console developers <console@keldra.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure and watch refrigeration controllers over Modbus RTU")
# The synopsis is the summary above; CPack indents these lines and turns the empty one into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Keldra Console is a desktop tool with which a refrigeration technician
configures and watches temperature controllers, 8-channel scanners and a
three-phase energy meter on an RS-485 bus, as Modbus RTU master through a
USB adapter, a pseudo-terminal or a Bluetooth LE bridge: detection, live
polling, validated and verified writes, configuration capture to PDF and
JSON, compare and write-back, channel copy and controller packs.

The package holds the desktop program keldra-console, the command-line
tool keldra, the device simulator keldra-sim and a systemd unit for the
MQTT gateway.")
include(CPack)
