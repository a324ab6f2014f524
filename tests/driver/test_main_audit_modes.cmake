# In-process cases on the recording backend; the program's runs on a
# virtual X server that the suite starts itself.
tarvex_backend(${name} tarvex_rhi_record)
add_dependencies(${name} tarvex)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>")
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
# The AI drives take a minute or more each under the sanitizers: the cases
# run in three shards side by side, each with room.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "GTEST_TOTAL_SHARDS=3" "GTEST_SHARD_INDEX=0")
set_property(TEST ${name} PROPERTY TIMEOUT 600)
foreach(shard 1 2)
  add_test(NAME ${name}_${shard} COMMAND sh -c "${TARVEX_TEST_HOME}" ${name} $<TARGET_FILE:${name}>)
  set_tests_properties(${name}_${shard} PROPERTIES TIMEOUT 600
    ENVIRONMENT "${TARVEX_TEST_ENV};GTEST_TOTAL_SHARDS=3;GTEST_SHARD_INDEX=${shard}")
endforeach()
