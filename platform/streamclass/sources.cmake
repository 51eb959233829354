target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/stream_class_host.cpp
)
