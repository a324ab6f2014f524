# Vulkan on lavapipe with the validation layer; the frames of the pixel
# cases are dumped and compared with the OpenGL backend's.
if(TARGET tarvex_rhi_vk)
  tarvex_backend(${name} tarvex_rhi_vk)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  set(pixels ${CMAKE_BINARY_DIR}/rhi_pixels)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "VK_DRIVER_FILES=${TARVEX_LAVAPIPE_ICD}" "RHI_CONTRACT_DUMP=${pixels}/vk")
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_SETUP rhi_pixels_vk)
  # Again with synchronisation validation: every barrier the cases need is there.
  add_test(NAME ${name}_sync COMMAND ${name})
  set_tests_properties(${name}_sync PROPERTIES TIMEOUT 300 ENVIRONMENT
    "${TARVEX_TEST_ENV};VK_DRIVER_FILES=${TARVEX_LAVAPIPE_ICD};RHI_VK_SYNC_VALIDATION=1")
  if(TEST test_rhi_gl_contract)
    set_property(TEST test_rhi_gl_contract APPEND PROPERTY ENVIRONMENT "RHI_CONTRACT_DUMP=${pixels}/gl")
    set_property(TEST test_rhi_gl_contract APPEND PROPERTY FIXTURES_SETUP rhi_pixels_gl)
    add_test(NAME rhi_pixels_gl_vk_agree
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/rhi_pixels_agree.py ${pixels}/gl ${pixels}/vk)
    set_tests_properties(rhi_pixels_gl_vk_agree PROPERTIES TIMEOUT 60 FIXTURES_REQUIRED "rhi_pixels_gl;rhi_pixels_vk")
  endif()
else()
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
endif()
# The flat shader program of the contract cases (its GLSL; the Vulkan backend has its SPIR-V).
target_link_libraries(${name} PRIVATE tarvex_glsl)
