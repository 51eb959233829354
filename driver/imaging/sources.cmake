# Bridge register model and image pipeline
target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/asic_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/eeprom_model.cpp
)
