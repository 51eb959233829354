# Bridge register model and image pipeline
target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/asic_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/eeprom_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_statistics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exposure_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/white_balance_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/saturation_falloff.cpp
)
# JPEG decoder and pixel output
target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/cpu_features.cpp
    ${CMAKE_CURRENT_LIST_DIR}/huffman_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_header.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_idct.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pixel_rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pixel_planes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_scaler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_pipeline.cpp
)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    target_sources(vxcam PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/jpeg_idct_sse2.cpp
        ${CMAKE_CURRENT_LIST_DIR}/jpeg_idct_avx2.cpp
        ${CMAKE_CURRENT_LIST_DIR}/pixel_rows_sse2.cpp
    )
    # Only this file may use AVX2; it runs after a processor check.
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/jpeg_idct_avx2.cpp
        PROPERTIES COMPILE_OPTIONS "-mavx2")
endif()
# Camera controller
target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/camera_controller.cpp
)
# Exposure loops: the dispatch, the loop most classes share, one file per class or family
target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/exposure_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/periodic_exposure_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hv7131_exposure_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/micron_exposure_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ov7648_exposure_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ov7630_exposure_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/igt99268_exposure_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ov7660_exposure_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/icm105c_exposure_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pas202_exposure_loop.cpp
)
