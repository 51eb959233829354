# Image-sensor family: the sensor interface and base class, the sensor classes and their
# register tables
target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sensor_factory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hv7131_family.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hv7131r_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hv7131gp_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/micron_family.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mi0360_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mt9v111_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ov7648_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ov7630_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/igt99268_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ov7660_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/icm105c_sensor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pas202_sensor.cpp
)
