# One CTest per suite file tests/test_<name>.cpp. A suite may add its own
# settings in tests/test_<name>.cmake (extra libraries, environment, labels);
# that fragment sees the target as ${name}.
#
# Every suite runs headless: SDL's dummy audio, the source folder for files
# a test reads, and a timeout.
set(TARVEX_TEST_ENV
  "SDL_AUDIODRIVER=dummy"
  "TARVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")

function(tarvex_add_test src)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE tarvex_fixtures tarvex_core GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${TARVEX_TEST_ENV}")
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/${name}.cmake)
    include(${CMAKE_SOURCE_DIR}/tests/${name}.cmake)
  endif()
endfunction()
