# The libjpeg-turbo decoder, shared by the Linux host and the test host.
find_package(JPEG REQUIRED)
add_library(quillobe_jpeg STATIC ${CMAKE_CURRENT_LIST_DIR}/LibJpegDecoder.cpp)
target_include_directories(quillobe_jpeg PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quillobe_jpeg PUBLIC quillobe_core JPEG::JPEG)
target_compile_options(quillobe_jpeg PRIVATE ${QUILLOBE_WARNINGS})
