target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/avi_mux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/avi_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base_filter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_categories.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filter_graph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_type.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mux_filters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/simulated_audio_source.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smart_tee.cpp
)
