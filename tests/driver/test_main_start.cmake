# Runs the program on a virtual X server that the suite starts itself.
add_dependencies(${name} tarvex)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>")
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
# Each case runs the program from start to finish (most of them several
# times), which under the sanitizers adds up to most of the suite's timeout:
# the cases run in three shards side by side.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "GTEST_TOTAL_SHARDS=3" "GTEST_SHARD_INDEX=0")
foreach(shard 1 2)
  add_test(NAME ${name}_${shard} COMMAND sh -c "${TARVEX_TEST_HOME}" ${name} $<TARGET_FILE:${name}>)
  set_tests_properties(${name}_${shard} PROPERTIES TIMEOUT 300
    ENVIRONMENT "${TARVEX_TEST_ENV};GTEST_TOTAL_SHARDS=3;GTEST_SHARD_INDEX=${shard}")
endforeach()
