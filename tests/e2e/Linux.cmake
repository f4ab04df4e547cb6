# The Linux executable end to end: each script makes its own folders and its
# own virtual X server, and ends every process it started.
foreach(script no_display resident_apply corrupt_input stop_signals hostile_files
               parallel_applies tray_menu tray_sni tray_waybar second_start_rotation
               wayland_session rotation_resume monitors_change)
  add_test(NAME e2e.linux.${script}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/${script}.sh $<TARGET_FILE:quillobe>)
  set_tests_properties(e2e.linux.${script} PROPERTIES TIMEOUT 120)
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
