# The judges need no device; without the Vulkan backend there is no glasswake.
if(NOT TARGET glasswake)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
endif()
