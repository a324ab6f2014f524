# The sample's menu screens drawn on llvmpipe under Xvfb: the whole sample
# data folder, and the scene renderer's PNG writer for the captures.
target_link_libraries(${name} PRIVATE tarvex_samples tarvex_ui_gl tarvex_render)
