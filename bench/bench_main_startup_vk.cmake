# tarvex-vk's start-up in the process: the Vulkan backend on lavapipe and the
# program's own UI renderer, with the sample data.
if(TARGET tarvex_rhi_vk)
  tarvex_backend(${name} tarvex_rhi_vk)
  set_target_properties(${name} PROPERTIES TARVEX_UI_RENDERER tarvex_vk_ui_stubs)
  target_link_libraries(${name} PRIVATE tarvex_driver tarvex_samples)
  target_compile_definitions(${name} PRIVATE TARVEX_LAVAPIPE_ICD="${TARVEX_LAVAPIPE_ICD}")
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
