# The Vulkan backend on lavapipe; dlsym finds the interposed commands' originals.
if(TARGET tarvex_rhi_vk)
  tarvex_backend(${name} tarvex_rhi_vk)
  target_link_libraries(${name} PRIVATE tarvex_driver ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE TARVEX_LAVAPIPE_ICD="${TARVEX_LAVAPIPE_ICD}")
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
