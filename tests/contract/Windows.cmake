# The contract suite against the Windows host, run under Wine.
include(${PROJECT_SOURCE_DIR}/tests/wine/WineSession.cmake)

target_compile_options(contract_tests PRIVATE ${QUILLOBE_WARNINGS})
add_wine_test(NAME contract.win32
  COMMAND ${QUILLOBE_WINE_SCRIPTS}/run.sh ${QUILLOBE_WINE_DIR} $<TARGET_FILE:contract_tests>
          --gtest_color=no)
