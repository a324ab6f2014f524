target_link_libraries(${name} PRIVATE tarvex_hud)
