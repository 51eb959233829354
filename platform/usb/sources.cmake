# USB stack: IRPs, URBs, the host controller with pluggable devices
target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/irp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usb_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usbd_interface.cpp
)
