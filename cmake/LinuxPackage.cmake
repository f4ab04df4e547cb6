# What `cmake --install` and `cpack -G DEB` put on a Linux system:
# /usr/bin/quillobe, its Qt module in the private folder it looks in
# (/usr/lib/x86_64-linux-gnu/quillobe), its application-menu entry and icons in the hicolor
# theme, the help pages (helpweb/, when the tree has them) and the package's
# documents. Build the package from the linux-app preset:
#   cmake --preset linux-app && cmake --build build/app --target quillobe
#   (the program's target builds its module too)
#   (cd build/app && cpack -G DEB)
include(GNUInstallDirs)
set(QUILLOBE_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/linux)

install(TARGETS quillobe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillobe_qt LIBRARY DESTINATION ${QUILLOBE_QT_MODULE_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${QUILLOBE_PACKAGING}/quillobe.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 256)
  install(FILES ${PROJECT_SOURCE_DIR}/src/platform/linux/icons/quillobe-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME quillobe.png)
endforeach()
# The help pages the menu's ヘルプ opens.
if(EXISTS ${PROJECT_SOURCE_DIR}/helpweb)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/helpweb DESTINATION ${CMAKE_INSTALL_DATADIR}/quillobe)
endif()

# Debian's documents: the copyright, a changelog and the manual page, the
# last two compressed as Debian policy wants them.
set(docs ${CMAKE_BINARY_DIR}/package-docs)
file(MAKE_DIRECTORY ${docs})
file(WRITE ${docs}/changelog
"quillobe (${PROJECT_VERSION}) unstable; urgency=medium

  * The Linux program: tray icon, popup menu, dialogs and the command line.

 -- The Quillobe developers <maintainers@quillobe.example>  Sun, 20 Dec 2026 12:00:00 +0000
")
execute_process(COMMAND gzip -9nf ${docs}/changelog)
configure_file(${QUILLOBE_PACKAGING}/quillobe.1 ${docs}/quillobe.1 COPYONLY)
execute_process(COMMAND gzip -9nf ${docs}/quillobe.1)
install(FILES ${QUILLOBE_PACKAGING}/copyright ${docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillobe)
install(FILES ${docs}/quillobe.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME quillobe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The Quillobe developers <maintainers@quillobe.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop-wallpaper changer resident in the tray")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillobe (クイロブ) changes the desktop wallpaper and stays resident in\n\
the notification area. It takes images from a folder you choose, your\n\
Pictures folder, favorites, the recent history and wallpapers composed in\n\
its editor; a timer can rotate the images of a folder. Its user interface\n\
is Japanese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin comes with libqt6gui6 (from the shared-library
# dependencies); ヘルプ opens the page with xdg-open; Japanese captions need
# a Japanese font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, fonts-ipafont-gothic | fonts-noto-cjk")
# A Wayland session without X, and Qt's own dialogs in Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
