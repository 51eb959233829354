target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/avi_decompressor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base_filter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base_renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/color_space_converter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_categories.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filter_graph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_converter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_type.cpp
    ${CMAKE_CURRENT_LIST_DIR}/null_renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_filters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/still_capture_filter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transform_filter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_converter_filter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_renderer.cpp
)
