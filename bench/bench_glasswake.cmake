# Times the program as built beside it, on lavapipe.
if(TARGET glasswake)
  add_dependencies(${name} glasswake)
  target_compile_definitions(${name} PRIVATE GLASSWAKE_BIN="$<TARGET_FILE:glasswake>"
                                             GLASSWAKE_ICD="${TARVEX_LAVAPIPE_ICD}")
else()
  target_compile_definitions(${name} PRIVATE GLASSWAKE_BIN="glasswake" GLASSWAKE_ICD="")
endif()
