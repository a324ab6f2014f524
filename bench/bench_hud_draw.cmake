target_link_libraries(${name} PRIVATE tarvex_hud)
tarvex_backend(${name} tarvex_rhi_record)
