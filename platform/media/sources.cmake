target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/device_categories.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_type.cpp
)
