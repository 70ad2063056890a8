# Installs the player with what a desktop needs to list and start it: the
# launcher, the .desktop entry, the icon in every hicolor size and the
# AppStream description.
include(GNUInstallDirs)

set(ORMELIN_APP_ID audio.tessaro.Ormelin3)

install(TARGETS ormelin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/desktop/ormelin-launch DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/icons/ormelin-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${ORMELIN_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/desktop/icons/ormelin.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${ORMELIN_APP_ID}.svg)

install(FILES ${CMAKE_SOURCE_DIR}/desktop/${ORMELIN_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The entry names the launcher by its full path, which is known only when
# installing: `cmake --install --prefix` may choose another prefix than the
# one configured.
install(CODE "
  set(ORMELIN_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ormelin-launch\")
  set(entry_folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  message(STATUS \"Installing: \${entry_folder}/${ORMELIN_APP_ID}.desktop\")
  configure_file(\"${CMAKE_SOURCE_DIR}/desktop/${ORMELIN_APP_ID}.desktop.in\"
    \"\${entry_folder}/${ORMELIN_APP_ID}.desktop\" @ONLY)
")

install(FILES ${CMAKE_SOURCE_DIR}/desktop/ormelin.1 ${CMAKE_SOURCE_DIR}/desktop/ormelin-launch.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
