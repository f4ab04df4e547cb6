# The Linux desktops: their fixtures join the contract suite (whose
# Desktop* tests run the real gsettings, xfconfd, sway and swaybg, and a
# stand-in plasmashell), and the real executable is run on each desktop.
target_sources(contract_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DesktopFixtures.cpp)
target_compile_definitions(contract_tests PRIVATE
  QUILLOBE_DESKTOP_FIXTURES="${CMAKE_CURRENT_LIST_DIR}")
add_test(NAME e2e.linux.desktops
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/real_desktops.sh $<TARGET_FILE:quillobe>)
set_tests_properties(e2e.linux.desktops PROPERTIES TIMEOUT 120)
