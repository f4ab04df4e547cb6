# End-to-end checks of quillobe.exe under Wine: each a script that drives the
# real program and reads the registry and the working bitmap.
include(${PROJECT_SOURCE_DIR}/tests/wine/WineSession.cmake)

# Looks at the running program from inside the Wine session.
add_executable(quillobe_probe ${CMAKE_CURRENT_SOURCE_DIR}/win32/probe.cpp)
target_compile_definitions(quillobe_probe PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(quillobe_probe PRIVATE ${QUILLOBE_WARNINGS})
target_link_options(quillobe_probe PRIVATE -municode -static -static-libgcc -static-libstdc++)
target_link_libraries(quillobe_probe PRIVATE shell32)

file(GLOB QUILLOBE_E2E_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.sh)
foreach(script IN LISTS QUILLOBE_E2E_SCRIPTS)
  get_filename_component(name ${script} NAME_WE)
  add_wine_test(NAME e2e.win32.${name} TIMEOUT 240
    COMMAND bash ${script} $<TARGET_FILE:quillobe> $<TARGET_FILE:quillobe_probe>)
endforeach()
