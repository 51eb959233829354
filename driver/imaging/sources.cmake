# Bridge register model and image pipeline
target_sources(vxcam PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/asic_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/eeprom_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_statistics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exposure_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/white_balance_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/saturation_falloff.cpp
)
