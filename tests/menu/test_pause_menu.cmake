# The controller without a picture: the renderer stubs in the OpenGL
# renderer's place.
target_link_libraries(${name} PRIVATE tarvex_vk_ui_stubs)
