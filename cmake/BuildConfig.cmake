# Reads build-config/<profile>.json once and writes the values as a header,
# so the shell and the dev service compile the same settings as the interface.
set(KOVA_CONFIG_FILE "${CMAKE_SOURCE_DIR}/build-config/${KOVA_PROFILE}.json")
if(NOT EXISTS "${KOVA_CONFIG_FILE}")
  message(FATAL_ERROR "unknown build profile '${KOVA_PROFILE}'")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KOVA_CONFIG_FILE}")
file(READ "${KOVA_CONFIG_FILE}" _kova_json)

foreach(key appScheme serviceOrigin telegramLinkHost siteHost codeHost opener)
  string(JSON KOVA_CFG_${key} GET "${_kova_json}" ${key})
endforeach()

if(KOVA_SERVICE_ORIGIN)
  set(KOVA_CFG_serviceOrigin "${KOVA_SERVICE_ORIGIN}")
endif()
if(KOVA_CFG_serviceOrigin STREQUAL "")
  message(FATAL_ERROR "profile '${KOVA_PROFILE}' needs -DKOVA_SERVICE_ORIGIN=https://…")
endif()
if(KOVA_PROFILE STREQUAL "release" AND NOT KOVA_CFG_serviceOrigin MATCHES "^https://")
  message(FATAL_ERROR "the release profile needs an https service origin")
endif()
# The interface build is handed the origin resolved here (shell/CMakeLists.txt
# passes KOVA_SERVICE_ORIGIN on), so both builds hold the same one.
set(KOVA_SERVICE_ORIGIN "${KOVA_CFG_serviceOrigin}")

# The local development service's address is the dev profile's service
# origin, whatever the profile built: the service listens there by default
# and every profile's allow-list admits its pages.
set(_kova_dev_file "${CMAKE_SOURCE_DIR}/build-config/dev.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kova_dev_file}")
file(READ "${_kova_dev_file}" _kova_dev_json)
string(JSON KOVA_DEV_SERVICE GET "${_kova_dev_json}" serviceOrigin)
if(NOT KOVA_DEV_SERVICE MATCHES "^http://([^/:]+):([0-9]+)$")
  message(FATAL_ERROR "build-config/dev.json: the service origin must be http://HOST:PORT, "
                      "not '${KOVA_DEV_SERVICE}'")
endif()
set(KOVA_DEV_SERVICE_HOST "${CMAKE_MATCH_1}")
set(KOVA_DEV_SERVICE_PORT "${CMAKE_MATCH_2}")

if(KOVA_OPENER)
  set(KOVA_CFG_opener "${KOVA_OPENER}")
endif()
# The opener receives every allowed address: a fixed path, never a PATH lookup.
if(NOT IS_ABSOLUTE "${KOVA_CFG_opener}")
  message(FATAL_ERROR "the opener must be an absolute path, not '${KOVA_CFG_opener}'")
endif()

# The origin of every page of the interface, as the page's requests carry it.
set(KOVA_CFG_appOrigin "${KOVA_CFG_appScheme}://localhost")

# The system and processor the client is built for, as uname names them
# ("Linux", "x86_64"); the interface build receives them for the update check.
set(KOVA_TARGET_SYSTEM "${CMAKE_SYSTEM_NAME}")
set(KOVA_TARGET_PROCESSOR "${CMAKE_SYSTEM_PROCESSOR}")
if(KOVA_TARGET_SYSTEM STREQUAL "" OR KOVA_TARGET_PROCESSOR STREQUAL "")
  message(FATAL_ERROR "CMake does not know the target system and processor")
endif()

# The API host is the host (and port) of the service origin.
string(REGEX REPLACE "^[a-z]+://([^/]+).*$" "\\1" KOVA_CFG_apiHost "${KOVA_CFG_serviceOrigin}")

set(KOVA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/cmake/build_config.h.in"
               "${KOVA_GENERATED_DIR}/kova/build_config.h" @ONLY)
