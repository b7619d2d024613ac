# The Debian package (`make package`, or cpack in a configured build tree).
# Installing it lets the triggers of desktop-file-utils, shared-mime-info and
# hicolor-icon-theme refresh the desktop, MIME and icon databases, which is
# what registers the kova: scheme; so the package needs no maintainer scripts,
# and removing it never reaches into the users' own data.
set(KOVA_PACKAGE_MAINTAINER "TQ <desktop@tqharbor.com>"
    CACHE STRING "Maintainer field of the Debian package")

include(GNUInstallDirs)
set(_kova_linux "${CMAKE_SOURCE_DIR}/packaging/linux")
set(_kova_debian "${CMAKE_BINARY_DIR}/debian")

# The home page and the newest release's date, as the AppStream metadata
# gives them, for the control data and the manual page.
set(_kova_metainfo "${_kova_linux}/${KOVA_APP_ID}.metainfo.xml")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kova_metainfo}")
file(READ "${_kova_metainfo}" _kova_metainfo_text)
if(NOT _kova_metainfo_text MATCHES "<url type=\"homepage\">([^<]+)</url>")
  message(FATAL_ERROR "${_kova_metainfo} names no home page")
endif()
set(KOVA_HOMEPAGE "${CMAKE_MATCH_1}")
if(NOT _kova_metainfo_text MATCHES "<release version=\"[^\"]*\" date=\"([^\"]+)\"")
  message(FATAL_ERROR "${_kova_metainfo} dates no release")
endif()
set(KOVA_RELEASE_DATE "${CMAKE_MATCH_1}")

# The changelog and the manual page, compressed the way Debian wants them:
# best ratio, no name or time in the header.
foreach(pair "debian/changelog=changelog" "kova.1=kova.1")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  configure_file("${_kova_linux}/${source}" "${_kova_debian}/${name}" @ONLY)
  execute_process(COMMAND gzip -9nc "${_kova_debian}/${name}"
                  OUTPUT_FILE "${_kova_debian}/${name}.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES "${_kova_linux}/debian/copyright" "${_kova_debian}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/kova")
install(FILES "${_kova_debian}/kova.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Packing installs what is built and builds nothing itself: `make package`
# builds the program alone first, and the tests pack the tree they built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kova")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "TQ")
set(CPACK_PACKAGE_CONTACT "${KOVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KOVA_HOMEPAGE}")
# (CPack indents the extended description itself.)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop client of the Kova service
Kova is one entry point to your crypto work. The desktop client signs you in
to the Kova service (Telegram, Google, e-mail code or EVM wallet), shows your
workspace and account, binds identities and tells you of new releases.")
# Libraries from dpkg-shlibdeps; the addresses the client opens go to the
# desktop's opener, xdg-open, which no library link reveals.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
