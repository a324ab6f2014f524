# One CTest per suite file tests/<folder>/test_<name>.cpp, where <folder> is
# the subsystem folder of src/ whose library the suite tests: the suite
# links that library (and through it the ones below), the fixtures' writers
# and GoogleTest, nothing higher. A suite may add its own settings in
# tests/<folder>/test_<name>.cmake (a backend or other extra libraries,
# environment, labels); that fragment sees the target as ${name}. Helpers
# shared by suites live in tests/support/.
#
# Every suite runs headless: SDL's dummy audio, the source folder for files
# a test reads, and a timeout; and in a fresh temporary home, removed after
# the run, so that no test can reach the user's own folders. Mesa's shader
# cache is off: in an empty home it only writes, on a thread of its own that
# may still run while LeakSanitizer stops the process at exit, and that
# crashed the sanitizer's tracer in some runs of the OpenGL suites.
set(TARVEX_TEST_ENV
  "SDL_AUDIODRIVER=dummy"
  "MESA_SHADER_CACHE_DISABLE=true"
  "TARVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")

set(TARVEX_TEST_HOME [=[
d=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-home.XXXXXX") || exit 1
mkdir -p "$d/.config/tarvex" "$d/.local/share" "$d/AppData/Local" || exit 1
unset USERPROFILE
HOME=$d XDG_CONFIG_HOME=$d/.config XDG_DATA_HOME=$d/.local/share TARVEX_CONFIG_DIR=$d/.config/tarvex LOCALAPPDATA=$d/AppData/Local "$@"
r=$?
rm -rf "$d"
exit $r]=])

function(tarvex_add_test src)
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${src} DIRECTORY)
  get_filename_component(folder ${dir} NAME)
  add_executable(${name} ${src})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  # The fixtures first: the libraries their writers call come after them.
  target_link_libraries(${name} PRIVATE tarvex_fixtures tarvex_${folder} GTest::gtest GTest::gtest_main)
  # Whatever draws does so on the recording backend unless the fragment
  # names another (tarvex_backend).
  set_target_properties(${name} PROPERTIES TARVEX_RHI_BACKEND tarvex_rhi_record)
  add_test(NAME ${name} COMMAND sh -c "${TARVEX_TEST_HOME}" ${name} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${TARVEX_TEST_ENV}")
  if(EXISTS ${dir}/${name}.cmake)
    include(${dir}/${name}.cmake)
  endif()
endfunction()

# Suites that also run under ThreadSanitizer: a fragment calls
# tarvex_tsan_suite(${name}); scripts/test builds the target tarvex_tsan_suites
# in a -DTARVEX_TSAN=ON tree and runs ctest -L tsan there. Reports go to
# tsan-report.<pid> in the build folder (a suite may capture standard error).
add_custom_target(tarvex_tsan_suites)
function(tarvex_tsan_suite name)
  set_property(TEST ${name} APPEND PROPERTY LABELS tsan)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:log_path=${CMAKE_BINARY_DIR}/tsan-report")
  add_dependencies(tarvex_tsan_suites ${name})
endfunction()
