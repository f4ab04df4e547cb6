# The picture libraries of the Windows build, cross-built from Debian's
# sources by scripts/cross-libs.sh into a prefix of this build tree (once
# per package version; a configure that finds them all built asks nothing
# of the network). pkg-config then finds them there and nowhere else.
set(QUILLOBE_CROSS_LIBS_DIR ${CMAKE_BINARY_DIR}/cross-libs CACHE PATH
  "Where the cross-built picture libraries are built and installed")
include(ProcessorCount)
ProcessorCount(quillobe_cores)
if(quillobe_cores EQUAL 0)
  set(quillobe_cores 2)
endif()
set(QUILLOBE_CROSS_LIBS_JOBS ${quillobe_cores} CACHE STRING
  "Parallel jobs of the picture libraries' cross build")

set(quillobe_cross_script ${PROJECT_SOURCE_DIR}/scripts/cross-libs.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quillobe_cross_script})
message(STATUS "Picture libraries: ${QUILLOBE_CROSS_LIBS_DIR}/prefix")
execute_process(
  COMMAND bash ${quillobe_cross_script} ${QUILLOBE_CROSS_LIBS_DIR} ${QUILLOBE_CROSS_LIBS_JOBS}
  RESULT_VARIABLE quillobe_cross_result)
if(NOT quillobe_cross_result EQUAL 0)
  message(FATAL_ERROR "Cross-building the picture libraries failed (scripts/cross-libs.sh)")
endif()

# The toolchain looks only under its roots: the prefix is one of them.
list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLOBE_CROSS_LIBS_DIR}/prefix)
# Also when the build runs configure again, without the preset's environment.
set(ENV{PKG_CONFIG_LIBDIR} ${QUILLOBE_CROSS_LIBS_DIR}/prefix/lib/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
