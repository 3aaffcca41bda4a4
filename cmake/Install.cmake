# SPDX-License-Identifier: GPL-3.0-or-later
# Installation into the usual Linux locations, and the Debian package.
install(TARGETS zorbel-merit zorbel-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/woodfish.png resources/mallet.png resources/knock.wav DESTINATION ${ZM_DATA_SUBDIR})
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
# The tray icon's pictures, read from the app's own folder: no icon theme lookup at start.
foreach(size 16 32 48 64)
  install(FILES resources/desktop/icon-${size}.png DESTINATION ${ZM_DATA_SUBDIR}/desktop)
endforeach()
# Manual pages and the package's changelog go in compressed, as Debian policy asks
# (gzip -n: no name or time stamp, so the build is reproducible).
find_program(ZM_GZIP gzip REQUIRED)
set(ZM_COMPRESSED_DOCS)
foreach(doc docs/man/zorbel-merit.1 docs/man/zorbel-pack.1 cmake/package/changelog)
  get_filename_component(name ${doc} NAME)
  set(out ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND ${ZM_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${doc} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/${doc} VERBATIM)
  list(APPEND ZM_COMPRESSED_DOCS ${out})
endforeach()
# The Chinese manual page, installed where man finds it in a Chinese locale.
set(out ${CMAKE_BINARY_DIR}/compressed/zh_CN/zorbel-merit.1.gz)
add_custom_command(OUTPUT ${out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed/zh_CN
  COMMAND ${ZM_GZIP} -9nc ${CMAKE_SOURCE_DIR}/docs/man/zh_CN/zorbel-merit.1 > ${out}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/zh_CN/zorbel-merit.1 VERBATIM)
list(APPEND ZM_COMPRESSED_DOCS ${out})
add_custom_target(zm_compressed_docs ALL DEPENDS ${ZM_COMPRESSED_DOCS})
install(FILES ${CMAKE_BINARY_DIR}/compressed/zorbel-merit.1.gz ${CMAKE_BINARY_DIR}/compressed/zorbel-pack.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/zh_CN/zorbel-merit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/changelog.gz cmake/package/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorbel-merit)

set(CPACK_PACKAGE_NAME zorbel-merit)
set(CPACK_PACKAGE_VENDOR "Zorbel Merit developers")
set(CPACK_PACKAGE_CONTACT "Zorbel Merit developers <merit@zorbel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "wooden fish that counts a merit for every key press")
set(CPACK_PACKAGE_DESCRIPTION "A small always-on-top wooden fish that counts one merit for every key press,\n mouse-button press and scroll gesture, with a calendar of daily merits and\n animated appearance packs. Everything stays on the computer.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries found by dpkg-shlibdeps: Qt's X11 platform plugin, and the libraries the
# program opens at run time only when first needed, which dpkg-shlibdeps cannot see: libzip when
# a pack archive is imported or written, libcanberra once Sound is turned on, libinput and libudev
# when the input devices are read. (The input helper links libinput itself, so dpkg-shlibdeps
# finds it there too.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libzip4, libcanberra0, libinput10, libudev1")
# pkexec and polkitd start the input helper on Wayland sessions (its polkit action ships here);
# qt6-translations-l10n brings Qt's own texts (the file dialog, standard buttons) in Chinese;
# libcanberra-pulse plays the knock through the desktop's sound server (libcanberra alone loads
# no driver); xdg-utils opens the help page. Xwayland is what a Wayland session needs for the
# app's X11 window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-dejavu-core, fonts-noto-cjk | fonts-wqy-microhei, pkexec, polkitd, qt6-translations-l10n, libcanberra-pulse, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xwayland")
set(CPACK_GENERATOR DEB)
include(CPack)
