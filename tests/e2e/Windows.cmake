# End-to-end checks of quillobe.exe under Wine: each a script that drives the
# real program and reads the registry and the working bitmap.
include(${PROJECT_SOURCE_DIR}/tests/wine/WineSession.cmake)

# Looks at the running program from inside the Wine session.
add_executable(quillobe_probe ${CMAKE_CURRENT_SOURCE_DIR}/win32/probe.cpp)
target_compile_definitions(quillobe_probe PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(quillobe_probe PRIVATE ${QUILLOBE_WARNINGS})
target_link_options(quillobe_probe PRIVATE -municode -static -static-libgcc -static-libstdc++)
target_link_libraries(quillobe_probe PRIVATE shell32 ole32 uuid psapi)

# Works the running program's icon, popup menu and open-file dialog; its hook
# DLL, loaded by Wine into the program, reads the menus from inside. The
# driver finds the DLL beside itself.
add_library(quillobe_driver_hook SHARED ${CMAKE_CURRENT_SOURCE_DIR}/win32/driver_hook.cpp)
set_target_properties(quillobe_driver_hook PROPERTIES PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_executable(quillobe_driver ${CMAKE_CURRENT_SOURCE_DIR}/win32/driver.cpp)
set_target_properties(quillobe_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(quillobe_driver quillobe_driver_hook)
foreach(target quillobe_driver quillobe_driver_hook)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_compile_options(${target} PRIVATE ${QUILLOBE_WARNINGS})
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endforeach()
target_link_options(quillobe_driver PRIVATE -municode)
target_link_libraries(quillobe_driver PRIVATE shell32)
target_link_libraries(quillobe_driver_hook PRIVATE psapi)

# Each script gets the program, the probe and the driver; screenshots go to
# build/windows/screenshots/<script>/.
file(GLOB QUILLOBE_E2E_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.sh)
foreach(script IN LISTS QUILLOBE_E2E_SCRIPTS)
  get_filename_component(name ${script} NAME_WE)
  add_wine_test(NAME e2e.win32.${name} TIMEOUT 240
    COMMAND bash ${script} $<TARGET_FILE:quillobe> $<TARGET_FILE:quillobe_probe>
      $<TARGET_FILE:quillobe_driver> ${CMAKE_BINARY_DIR}/screenshots/${name})
endforeach()
