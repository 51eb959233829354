target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/camera_devices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/camera_pages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_filter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_pin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_handles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_description.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_ranges.cpp
)
