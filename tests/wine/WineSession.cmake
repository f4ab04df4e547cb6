# One Wine session per test run, shared by the contract and end-to-end tiers:
# a CTest fixture whose setup makes a fresh prefix (with its own Xvfb and
# fixtures) and whose cleanup ends every process of it. Every test that uses
# it takes the prefix's lock, since they share one registry and one desktop.
# Each run of the suite works in a folder of its own under build/wine (see
# wine-env.sh), so runs of one build side by side do not meet.

# The variables in every including folder; the tests and the function once.
set(QUILLOBE_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(QUILLOBE_WINE_SCRIPTS ${CMAKE_CURRENT_LIST_DIR})
include_guard(GLOBAL)

add_test(NAME wine.prefix_up COMMAND ${QUILLOBE_WINE_SCRIPTS}/prefix-up.sh ${QUILLOBE_WINE_DIR})
set_tests_properties(wine.prefix_up PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 300
  RESOURCE_LOCK wine_prefix ENVIRONMENT QUILLOBE_WINE_PER_RUN=1)
add_test(NAME wine.prefix_down COMMAND ${QUILLOBE_WINE_SCRIPTS}/prefix-down.sh ${QUILLOBE_WINE_DIR})
set_tests_properties(wine.prefix_down PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 120
  RESOURCE_LOCK wine_prefix ENVIRONMENT QUILLOBE_WINE_PER_RUN=1)

# add_wine_test(NAME name COMMAND program.exe-or-script args... [TIMEOUT s])
function(add_wine_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES
    FIXTURES_REQUIRED wine_session
    RESOURCE_LOCK wine_prefix
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QUILLOBE_WINE_DIR=${QUILLOBE_WINE_DIR};QUILLOBE_WINE_PER_RUN=1")
endfunction()
