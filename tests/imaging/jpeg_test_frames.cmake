# The test-frame maker and libjpeg-turbo oracle, shared by the tests and the benchmarks; the
# compressor is the simulator's. libjpeg-turbo is never linked into the driver.
if(NOT TARGET vxcam_jpeg_test_frames)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
    add_library(vxcam_jpeg_test_frames STATIC ${CMAKE_CURRENT_LIST_DIR}/jpeg_test_frames.cpp)
    target_include_directories(vxcam_jpeg_test_frames PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(vxcam_jpeg_test_frames PUBLIC vxcam sim PkgConfig::JPEG
        PRIVATE vxcam_warnings)
endif()
