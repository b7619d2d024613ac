# Linux installation: the program, its desktop entry (which declares the kova:
# scheme), its AppStream metadata and its icons under the application id.
include(GNUInstallDirs)
set(_kova_packaging "${CMAKE_SOURCE_DIR}/packaging/linux")
set(_kova_icons "${CMAKE_SOURCE_DIR}/shell/icons")
set(_kova_hicolor "${CMAKE_INSTALL_DATADIR}/icons/hicolor")

install(TARGETS kova RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${_kova_packaging}/${KOVA_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_kova_packaging}/${KOVA_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The bundle's icon list, in the theme's own size folders: the @2x image is the
# 128 icon for doubled screens. (icon.icns and icon.ico are other systems'.)
foreach(pair "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=128x128@2")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES "${_kova_icons}/${file}" DESTINATION "${_kova_hicolor}/${size}/apps"
          RENAME "${KOVA_APP_ID}.png")
endforeach()
