tarvex_backend(${name} tarvex_rhi_record)
target_link_libraries(${name} PRIVATE tarvex_driver)
