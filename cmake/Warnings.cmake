# Every project target gets the same warning set; third-party code never passes through here.
add_library(vxcam_warnings INTERFACE)
target_compile_options(vxcam_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough)
if(VXCAM_WERROR)
    target_compile_options(vxcam_warnings INTERFACE -Werror)
endif()
