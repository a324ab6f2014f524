tarvex_backend(${name} tarvex_rhi_gl)
target_link_libraries(${name} PRIVATE tarvex_driver ${CMAKE_DL_LIBS})
