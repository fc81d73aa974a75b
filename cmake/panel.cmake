# What `orvoctl panel` builds on, besides the library.
#
# The panel's core (tools/orvoctl/panel/panel_core.*): the parts that need
# neither the library nor the HTTP library, tested on their own by tests/panel.
add_library(orvo_panel_core STATIC ${PROJECT_SOURCE_DIR}/tools/orvoctl/panel/panel_core.cpp)
target_include_directories(orvo_panel_core PUBLIC ${PROJECT_SOURCE_DIR}/tools/orvoctl/panel)
target_link_libraries(orvo_panel_core PUBLIC orvo_json)

# cpp-httplib in its single-header form, the HTTP library of `orvoctl panel`
# and of its benchmark, in both builds; never in the library itself.
# tools/orvoctl/panel/get-http-library.sh puts it in /usr/local/src/cpp-httplib
# from Debian's source package (Debian's binary package has a split header and
# a shared object, which the cross build cannot use). As with the JSON library,
# the builds see it through a folder of their own, so that no Linux system
# header comes into the Windows build. Without it orvoctl is built without the
# panel and `orvoctl panel` says so.
set(ORVO_HTTPLIB_DIR "" CACHE PATH "Folder of the single-header httplib.h (cpp-httplib 0.11)")
set(ORVO_HTTPLIB_FOUND OFF)
set(httplib_header "")
foreach(dir IN ITEMS ${ORVO_HTTPLIB_DIR} /usr/local/src/cpp-httplib /usr/src/cpp-httplib)
  if(EXISTS ${dir}/httplib.h)
    set(httplib_header ${dir}/httplib.h)
    break()
  endif()
endforeach()
if(httplib_header)
  file(STRINGS ${httplib_header} httplib_version REGEX "^#define CPPHTTPLIB_VERSION ")
  file(STRINGS ${httplib_header} httplib_body REGEX "^inline Server::Server\\(\\)" LIMIT_COUNT 1)
  if(NOT httplib_version MATCHES "\"0\\.11\\.")
    message(WARNING "${httplib_header} is not cpp-httplib 0.11 (${httplib_version}); orvoctl is built without the panel")
  elseif(NOT httplib_body)
    message(WARNING "${httplib_header} is a split header without its implementation; orvoctl is built without the panel")
  else()
    set(ORVO_HTTPLIB_FOUND ON)
  endif()
else()
  message(STATUS "No single-header cpp-httplib (run tools/orvoctl/panel/get-http-library.sh as root, or set "
                 "ORVO_HTTPLIB_DIR): orvoctl is built without the panel")
endif()
if(ORVO_HTTPLIB_FOUND)
  set(ORVO_HTTPLIB_INCLUDE ${PROJECT_BINARY_DIR}/httplib-include)
  file(MAKE_DIRECTORY ${ORVO_HTTPLIB_INCLUDE})
  file(REMOVE ${ORVO_HTTPLIB_INCLUDE}/httplib.h)
  file(CREATE_LINK ${httplib_header} ${ORVO_HTTPLIB_INCLUDE}/httplib.h SYMBOLIC)
  add_library(orvo_httplib INTERFACE)
  target_include_directories(orvo_httplib SYSTEM INTERFACE ${ORVO_HTTPLIB_INCLUDE})
  find_package(Threads REQUIRED)
  target_link_libraries(orvo_httplib INTERFACE Threads::Threads)
  if(WIN32)
    target_link_libraries(orvo_httplib INTERFACE ws2_32)
  endif()
endif()
