# Linux installation: the program, its desktop entry (which declares the kova:
# scheme), its AppStream metadata and its icons under the application id.
include(GNUInstallDirs)
set(KOVA_APP_ID "com.tqharbor.desktop")
set(_kova_packaging "${CMAKE_SOURCE_DIR}/packaging/linux")
set(_kova_icons "${CMAKE_SOURCE_DIR}/shell/icons")
set(_kova_hicolor "${CMAKE_INSTALL_DATADIR}/icons/hicolor")

install(TARGETS kova RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${_kova_packaging}/${KOVA_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_kova_packaging}/${KOVA_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${_kova_icons}/32x32.png" DESTINATION "${_kova_hicolor}/32x32/apps"
        RENAME "${KOVA_APP_ID}.png")
install(FILES "${_kova_icons}/128x128.png" DESTINATION "${_kova_hicolor}/128x128/apps"
        RENAME "${KOVA_APP_ID}.png")
install(FILES "${_kova_icons}/128x128@2x.png" DESTINATION "${_kova_hicolor}/256x256/apps"
        RENAME "${KOVA_APP_ID}.png")
