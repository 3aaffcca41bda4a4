# SPDX-License-Identifier: GPL-3.0-or-later
# Installation into the usual Linux locations, and the Debian package.
install(TARGETS zorbel-merit zorbel-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/woodfish.png resources/mallet.png DESTINATION ${ZM_DATA_SUBDIR})
install(DIRECTORY resources/help DESTINATION ${ZM_DATA_SUBDIR})
install(FILES resources/sample-packs/sample.bell.zbxpack resources/sample-packs/sample.lantern.zbxpack
        DESTINATION ${ZM_DATA_SUBDIR}/sample-packs)

set(ZM_EXEC zorbel-merit)
configure_file(resources/desktop/org.zorbel.Merit.desktop.in ${CMAKE_BINARY_DIR}/org.zorbel.Merit.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/org.zorbel.Merit.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/desktop/org.zorbel.Merit.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/desktop/org.zorbel.Merit.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME org.zorbel.Merit.xml)
install(FILES resources/desktop/org.zorbel.Merit.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES resources/desktop/icon-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME org.zorbel.Merit.png)
endforeach()
install(FILES docs/man/zorbel-merit.1 docs/man/zorbel-pack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME zorbel-merit)
set(CPACK_PACKAGE_VENDOR "Zorbel Merit developers")
set(CPACK_PACKAGE_CONTACT "Zorbel Merit developers <zorbel-merit@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A wooden fish that counts a merit for every key press")
set(CPACK_PACKAGE_DESCRIPTION "A small always-on-top wooden fish that counts one merit for every key press,\n mouse-button press and scroll gesture, with a calendar of daily merits and\n animated appearance packs. Everything stays on the computer.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries found by dpkg-shlibdeps: Qt's X11 platform plugin, and the zip tools
# that import (unzip) and the pack tool's build command (zip) run.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, unzip")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zip, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk")
set(CPACK_GENERATOR DEB)
include(CPack)
