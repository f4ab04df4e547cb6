# The contract suite against the Linux host, under a virtual X server of its
# own. The desktop checks run again on 16-bit and 8-bit (palette) screens,
# whose pixels take the slow, per-pixel path, and on a server without shared
# memory, to which the pixels go down the socket.
# The Qt renderer's suite runs offscreen, driven by QTest input.
target_compile_options(contract_tests PRIVATE ${QUILLOBE_WARNINGS})
find_package(Qt6 REQUIRED COMPONENTS Widgets DBus Test)
# The Qt module linked in: the host's user interface finds it in the process.
target_link_libraries(contract_tests PRIVATE quillobe_qt Qt6::Widgets Qt6::DBus Qt6::Test)
# The shell's entries are launched with the real program.
target_compile_definitions(contract_tests PRIVATE QUILLOBE_LINUX_EXE="$<TARGET_FILE:quillobe>")
add_dependencies(contract_tests quillobe)
# Each under an X server of its own, on a display the server picks itself.
find_program(XVFB Xvfb REQUIRED)
set(WITH_XVFB ${PROJECT_SOURCE_DIR}/tests/with-xvfb.sh)
add_test(NAME contract.linux
  COMMAND ${WITH_XVFB} "-screen 0 1024x768x24" $<TARGET_FILE:contract_tests>
          --gtest_filter=-Qt*)
add_test(NAME contract.linux.qt
  COMMAND $<TARGET_FILE:contract_tests> --gtest_filter=Qt*:-QtWayland*)
# No session bus: the tray's tests see the XEmbed icon, and a desktop's own
# tray host never gets an item of theirs.
set_tests_properties(contract.linux.qt PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"
  TIMEOUT 90)
# What depends on Qt's scale, again at 1.5.
add_test(NAME contract.linux.qt.scaled
  COMMAND $<TARGET_FILE:contract_tests> --gtest_filter=QtScaled*)
set_tests_properties(contract.linux.qt.scaled PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1.5" TIMEOUT 90)
# The Qt renderer on a headless sway of its own, with no X display.
add_test(NAME contract.linux.wayland
  COMMAND env -u DISPLAY -u QT_QPA_PLATFORM $<TARGET_FILE:contract_tests>
          --gtest_filter=QtWayland*)
set_tests_properties(contract.linux.wayland PROPERTIES TIMEOUT 90)
if(QUILLOBE_SANITIZE)
  # Qt's Wayland platform and Mesa's EGL under it keep allocations whose
  # frames cannot be unwound, so no suppression can name them. The Wayland
  # code of ours is leak-checked by the sway tests of contract.linux.
  set_property(TEST contract.linux.wayland APPEND PROPERTY ENVIRONMENT ASAN_OPTIONS=detect_leaks=0)
endif()
add_test(NAME contract.linux.depth16
  COMMAND ${WITH_XVFB} "-screen 0 640x480x16" $<TARGET_FILE:contract_tests>
          --gtest_filter=X11Desktop*)
add_test(NAME contract.linux.depth8
  COMMAND ${WITH_XVFB} "-screen 0 320x240x8" $<TARGET_FILE:contract_tests>
          --gtest_filter=X11Desktop*)
add_test(NAME contract.linux.noshm
  COMMAND ${WITH_XVFB} "-screen 0 640x480x24 -extension MIT-SHM" $<TARGET_FILE:contract_tests>
          --gtest_filter=X11Desktop*)
set_tests_properties(contract.linux contract.linux.depth16 contract.linux.depth8
  contract.linux.noshm PROPERTIES TIMEOUT 120)
include(${PROJECT_SOURCE_DIR}/tests/desktops/Desktops.cmake)
quillobe_sanitized_tests()
