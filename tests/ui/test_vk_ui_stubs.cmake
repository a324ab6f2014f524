# The no-op renderer in place of the OpenGL one; the suite reads the
# archive's undefined symbols and its own dynamic section.
target_link_libraries(${name} PRIVATE tarvex_vk_ui_stubs)
target_compile_definitions(${name} PRIVATE "STUBS_ARCHIVE=\"$<TARGET_FILE:tarvex_vk_ui_stubs>\"")
