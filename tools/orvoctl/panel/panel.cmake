# orvoctl panel: its sources go into orvoctl when the HTTP library was found
# (cmake/panel.cmake), and a command that says it is missing otherwise.
set(ORVO_PANEL_DIR ${CMAKE_CURRENT_LIST_DIR})
if(ORVO_HTTPLIB_FOUND)
  file(GLOB ORVO_PANEL_PAGE CONFIGURE_DEPENDS ${ORVO_PANEL_DIR}/page/*)
  set(ORVO_PANEL_ASSETS ${CMAKE_CURRENT_BINARY_DIR}/panel_assets.cpp)
  add_custom_command(OUTPUT ${ORVO_PANEL_ASSETS}
                     COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ORVO_PANEL_ASSETS} "-DINPUTS=${ORVO_PANEL_PAGE}"
                             -P ${ORVO_PANEL_DIR}/embed.cmake
                     DEPENDS ${ORVO_PANEL_PAGE} ${ORVO_PANEL_DIR}/embed.cmake
                     COMMENT "Embedding the panel's page" VERBATIM)
  target_sources(orvoctl PRIVATE ${ORVO_PANEL_DIR}/panel.cpp ${ORVO_PANEL_DIR}/api.cpp ${ORVO_PANEL_DIR}/server.cpp
                                 ${ORVO_PANEL_ASSETS})
  target_include_directories(orvoctl PRIVATE ${ORVO_PANEL_DIR})
  target_link_libraries(orvoctl PRIVATE orvo_panel_core orvo_httplib)
  if(WIN32)
    target_link_libraries(orvoctl PRIVATE shell32)
  endif()
else()
  target_sources(orvoctl PRIVATE ${ORVO_PANEL_DIR}/absent.cpp)
endif()
