# Runs both game programs: tarvex-vk on lavapipe (pinned) with the Khronos
# layer as installed and SDL's dummy video, tarvex on llvmpipe under the
# suite's own X server; without the Vulkan backend the suite is not built.
if(NOT TARGET tarvex-vk)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
  return()
endif()
add_dependencies(${name} tarvex tarvex-vk)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>" TARVEX_VK_EXE="$<TARGET_FILE:tarvex-vk>"
                                           TARVEX_VK_ICD="${TARVEX_LAVAPIPE_ICD}")
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
set_property(TEST ${name} PROPERTY TIMEOUT 600)
