# The Linux executable end to end: each script makes its own folders and its
# own virtual X server, and ends every process it started.
foreach(script no_display resident_apply corrupt_input stop_signals hostile_files
               parallel_applies tray_menu tray_sni second_start_rotation
               rotation_resume monitors_change)
  add_test(NAME e2e.linux.${script}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/${script}.sh $<TARGET_FILE:quillobe>)
  set_tests_properties(e2e.linux.${script} PROPERTIES TIMEOUT 120)
endforeach()
# waybar's tray clicked with a pointer of our own: headless sway has none,
# and a virtual pointer (wlr-virtual-pointer-unstable-v1) adds one.
find_package(PkgConfig REQUIRED)
pkg_check_modules(E2E_WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
set(vp_xml ${CMAKE_CURRENT_SOURCE_DIR}/linux/wayland/wlr-virtual-pointer-unstable-v1.xml)
set(vp_out ${CMAKE_CURRENT_BINARY_DIR}/wayland)
add_custom_command(
  OUTPUT ${vp_out}/wlr-virtual-pointer-unstable-v1-client-protocol.h
         ${vp_out}/wlr-virtual-pointer-unstable-v1-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vp_out}
  COMMAND ${WAYLAND_SCANNER} client-header ${vp_xml}
          ${vp_out}/wlr-virtual-pointer-unstable-v1-client-protocol.h
  COMMAND ${WAYLAND_SCANNER} private-code ${vp_xml}
          ${vp_out}/wlr-virtual-pointer-unstable-v1-protocol.c
  DEPENDS ${vp_xml})
add_executable(virtual_pointer linux/wayland/virtual_pointer.c
  ${vp_out}/wlr-virtual-pointer-unstable-v1-client-protocol.h
  ${vp_out}/wlr-virtual-pointer-unstable-v1-protocol.c)
target_include_directories(virtual_pointer PRIVATE ${vp_out})
target_link_libraries(virtual_pointer PRIVATE PkgConfig::E2E_WAYLAND_CLIENT)
foreach(script tray_waybar wayland_session)
  add_test(NAME e2e.linux.${script}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/${script}.sh $<TARGET_FILE:quillobe>
            $<TARGET_FILE:virtual_pointer>)
  set_tests_properties(e2e.linux.${script} PROPERTIES TIMEOUT 120)
endforeach()
# The tray's walk again at Qt's scales of 1.5 and 2: every click lands on
# its control, and the screenshots go to screenshots/tray_menu-<scale>/.
foreach(scale 1.5 2)
  add_test(NAME e2e.linux.tray_menu.${scale}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/tray_menu.sh $<TARGET_FILE:quillobe>)
  set_tests_properties(e2e.linux.tray_menu.${scale} PROPERTIES TIMEOUT 120
    ENVIRONMENT QT_SCALE_FACTOR=${scale})
endforeach()
# Its own Xorg server of two heads instead of Xvfb; skipped without one.
add_test(NAME e2e.linux.two_heads
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/two_heads.sh $<TARGET_FILE:quillobe>)
set_tests_properties(e2e.linux.two_heads PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
add_test(NAME e2e.linux.each_monitor
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/each_monitor.sh $<TARGET_FILE:quillobe>)
set_tests_properties(e2e.linux.each_monitor PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
# Installs the build into a scratch prefix.
add_test(NAME e2e.linux.ui_module
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/ui_module.sh $<TARGET_FILE:quillobe> ${CMAKE_BINARY_DIR})
set_tests_properties(e2e.linux.ui_module PROPERTIES TIMEOUT 120)
quillobe_sanitized_tests()
