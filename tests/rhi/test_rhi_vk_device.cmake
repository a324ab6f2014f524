# Lavapipe; once with the validation layer, once with the loader hiding it,
# and once with no driver at all.
if(TARGET tarvex_rhi_vk)
  tarvex_backend(${name} tarvex_rhi_vk)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "VK_DRIVER_FILES=${TARVEX_LAVAPIPE_ICD}" "RHI_VK_EXPECT_LAYER=1")
  add_test(NAME ${name}_no_layer COMMAND ${name})
  set_tests_properties(${name}_no_layer PROPERTIES TIMEOUT 300 ENVIRONMENT
    "${TARVEX_TEST_ENV};VK_DRIVER_FILES=${TARVEX_LAVAPIPE_ICD};VK_LOADER_LAYERS_DISABLE=VK_LAYER_KHRONOS_validation")
  add_test(NAME ${name}_no_driver COMMAND ${name})
  set_tests_properties(${name}_no_driver PROPERTIES TIMEOUT 300 ENVIRONMENT
    "${TARVEX_TEST_ENV};VK_DRIVER_FILES=${CMAKE_CURRENT_BINARY_DIR}/no_such_icd.json;RHI_VK_EXPECT_NO_DRIVER=1")
else()
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
endif()
