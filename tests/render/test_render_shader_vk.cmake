# Vulkan on lavapipe with the validation layer (and again with synchronisation
# validation); the reference frames are dumped and compared with the OpenGL
# suite's.
if(TARGET tarvex_rhi_vk)
  tarvex_backend(${name} tarvex_rhi_vk)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  set(frames ${CMAKE_BINARY_DIR}/render_shader_frames)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "VK_DRIVER_FILES=${TARVEX_LAVAPIPE_ICD}" "RENDER_SHADER_DUMP=${frames}/vk")
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_SETUP render_shader_frames_vk)
  # Again with synchronisation validation: shadow maps and targets drawn, then sampled or read.
  add_test(NAME ${name}_sync COMMAND sh -c "${TARVEX_TEST_HOME}" ${name} $<TARGET_FILE:${name}>)
  set_tests_properties(${name}_sync PROPERTIES TIMEOUT 300 ENVIRONMENT
    "${TARVEX_TEST_ENV};VK_DRIVER_FILES=${TARVEX_LAVAPIPE_ICD};RHI_VK_SYNC_VALIDATION=1")
  if(TEST test_render_shader_gl)
    set_property(TEST test_render_shader_gl APPEND PROPERTY ENVIRONMENT "RENDER_SHADER_DUMP=${frames}/gl")
    set_property(TEST test_render_shader_gl APPEND PROPERTY FIXTURES_SETUP render_shader_frames_gl)
    add_test(NAME render_shader_gl_vk_agree
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/rhi_pixels_agree.py --alpha --tolerance 1
                     ${frames}/gl ${frames}/vk)
    set_tests_properties(render_shader_gl_vk_agree PROPERTIES TIMEOUT 60
                         FIXTURES_REQUIRED "render_shader_frames_gl;render_shader_frames_vk")
  endif()
else()
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
endif()
