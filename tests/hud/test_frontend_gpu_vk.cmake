# Vulkan on lavapipe with the validation layer; the frames are dumped and
# compared with the OpenGL backend's.
if(TARGET tarvex_rhi_vk)
  tarvex_backend(${name} tarvex_rhi_vk)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  set(frames ${CMAKE_BINARY_DIR}/frontend_frames)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "VK_DRIVER_FILES=${TARVEX_LAVAPIPE_ICD}" "FRONTEND_GPU_DUMP=${frames}/vk")
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_SETUP frontend_frames_vk)
  if(TEST test_frontend_gpu_gl)
    set_property(TEST test_frontend_gpu_gl APPEND PROPERTY ENVIRONMENT "FRONTEND_GPU_DUMP=${frames}/gl")
    set_property(TEST test_frontend_gpu_gl APPEND PROPERTY FIXTURES_SETUP frontend_frames_gl)
    add_test(NAME frontend_frames_gl_vk_agree
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/rhi_pixels_agree.py ${frames}/gl ${frames}/vk)
    set_tests_properties(frontend_frames_gl_vk_agree PROPERTIES TIMEOUT 60
                         FIXTURES_REQUIRED "frontend_frames_gl;frontend_frames_vk")
  endif()
else()
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
endif()
