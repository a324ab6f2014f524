tarvex_backend(${name} tarvex_rhi_gl)
target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
