# Photo-frame overlay and picture effects
target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/effect_module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_tables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/i420_conversion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picture_effects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resample_inset.cpp
)

# The stored frames, compiled in from their committed zlib data.
set(vxcam_frame_data)
foreach(index RANGE 0 9)
    list(APPEND vxcam_frame_data ${CMAKE_CURRENT_LIST_DIR}/frames/frame-${index}.zlib)
endforeach()
set(vxcam_frame_source ${CMAKE_CURRENT_BINARY_DIR}/stored_frames_data.cpp)
add_custom_command(OUTPUT ${vxcam_frame_source}
    COMMAND ${CMAKE_COMMAND} -DFRAMES_DIR=${CMAKE_CURRENT_LIST_DIR}/frames
        -DOUTPUT=${vxcam_frame_source} -P ${CMAKE_CURRENT_LIST_DIR}/stored_frames.cmake
    DEPENDS ${vxcam_frame_data} ${CMAKE_CURRENT_LIST_DIR}/stored_frames.cmake
    COMMENT "Compiling in the stored photo frames")
target_sources(vxcam PRIVATE ${vxcam_frame_source})

target_link_libraries(vxcam PRIVATE ZLIB::ZLIB)
