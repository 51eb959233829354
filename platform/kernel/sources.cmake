target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/device_properties.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kernel_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ntstatus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/semaphore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_time.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wdm_version.cpp
)
