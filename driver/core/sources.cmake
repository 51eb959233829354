target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/command_channel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_identification.cpp
    ${CMAKE_CURRENT_LIST_DIR}/driver_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/instance_registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/property_handlers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/property_sets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_dispatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_handlers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stream_formats.cpp
)
