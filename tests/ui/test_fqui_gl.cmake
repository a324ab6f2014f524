# On llvmpipe under Xvfb; the PNG writer of the scene renderer (a lower
# layer) writes the capture.
target_link_libraries(${name} PRIVATE tarvex_ui_gl tarvex_render)
