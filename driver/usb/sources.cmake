# USB configuration and control requests
target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/camera_capture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/camera_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_overlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/format_configuration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_assembler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_fetch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_processing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/iso_packet_feed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/motor_command.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/snapshot_protocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/streaming_alternate.cpp
)
