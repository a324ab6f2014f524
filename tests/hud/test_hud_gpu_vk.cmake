# Vulkan on lavapipe with the validation layer.
if(TARGET tarvex_rhi_vk)
  tarvex_backend(${name} tarvex_rhi_vk)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "VK_DRIVER_FILES=${TARVEX_LAVAPIPE_ICD}")
else()
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
endif()
# The sample data steps, for the case on the sample.
target_link_libraries(${name} PRIVATE tarvex_samples)
