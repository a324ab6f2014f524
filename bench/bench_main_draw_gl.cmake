target_link_libraries(${name} PRIVATE tarvex_driver tarvex_rhi_gl ${CMAKE_DL_LIBS})
