# The stand-in's example machine, the one the Wine kit and orvoctl.exe panel
# start on, compiled into a behaviour test program as the raw string literal
# of "example_machine.inc", so that the tests start on the file as it ships.
# A change of the file configures the build again.
function(orvo_embed_example_machine target)
  set(machine ${PROJECT_SOURCE_DIR}/tests/win32/standin/example-machine.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${machine})
  file(READ ${machine} text)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-machine)
  file(CONFIGURE OUTPUT ${dir}/example_machine.inc CONTENT "R\"machine(@text@)machine\"\n" @ONLY)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
