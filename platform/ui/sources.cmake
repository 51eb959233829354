target_sources(platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/afx.cpp
    ${CMAKE_CURRENT_LIST_DIR}/control_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog_user.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/property_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window.cpp
)
