target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/com_runtime.cpp
    ${CMAKE_CURRENT_LIST_DIR}/guid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/variant.cpp
)
target_link_libraries(platform PRIVATE ${CMAKE_DL_LIBS})
