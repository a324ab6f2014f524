# On llvmpipe under Xvfb with the OpenGL canvas renderer; the whole sample
# data folder; the scene renderer's PNG writer (a lower layer) for the
# captures.
target_link_libraries(${name} PRIVATE tarvex_ui_gl tarvex_samples tarvex_render)
