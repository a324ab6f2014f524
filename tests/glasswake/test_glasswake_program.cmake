# Runs the program itself: lavapipe pinned, the layer as installed.
if(NOT TARGET glasswake)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
  return()
endif()
add_dependencies(${name} glasswake)
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
  "GLASSWAKE_BIN=$<TARGET_FILE:glasswake>" "GLASSWAKE_ICD=${TARVEX_LAVAPIPE_ICD}")
set_property(TEST ${name} PROPERTY TIMEOUT 600)
