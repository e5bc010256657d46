# Shared build settings and helpers for every folder.

add_compile_options(-Wall -Wextra)

if(DVR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DVR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# lld links the many sanitized test binaries several times faster than the
# default linker (scripts/deps.sh installs it).
find_program(DVR_LLD ld.lld)
if(DVR_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Test binaries compile their sources in batches, one translation unit per
# batch (DVR_TEST_BATCH sources; 1 compiles each alone): most of a test
# source's time goes to the headers and templates every source of the binary
# shares. The batch files include the sources by paths relative to
# themselves, so a build of another checkout at the same depth makes the
# same files (and finds them in the compiler cache).
set(DVR_TEST_BATCH 8 CACHE STRING "Sources of a test binary compiled as one translation unit")

# dvr_batched_sources(<out var> <target> <sources...>): the sources a test
# binary compiles: its .cpp files in batches of DVR_TEST_BATCH (the batches
# stand in for them; the compiler's dependency files still name each one),
# other files as they are.
function(dvr_batched_sources out target)
  set(cpp "")
  set(rest "")
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(abs MATCHES "\\.cpp$")
      list(APPEND cpp ${abs})
    else()
      list(APPEND rest ${src})
    endif()
  endforeach()
  list(LENGTH cpp count)
  if(DVR_TEST_BATCH LESS_EQUAL 1 OR count LESS_EQUAL 1)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.batches)
  set(batches "")
  set(text "")
  set(n 0)
  set(index 0)
  foreach(abs IN LISTS cpp)
    file(RELATIVE_PATH rel ${dir} ${abs})
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR n "${n} + 1")
    if(n EQUAL DVR_TEST_BATCH)
      file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${text}" @ONLY)
      list(APPEND batches ${dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(text "")
      set(n 0)
    endif()
  endforeach()
  if(n GREATER 0)
    file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${text}" @ONLY)
    list(APPEND batches ${dir}/batch_${index}.cpp)
  endif()
  set(${out} ${batches} ${rest} PARENT_SCOPE)
endfunction()

# Builds every test of the threaded core (label "tsan"): the ThreadSanitizer run builds only these.
add_custom_target(dvr_tsan_tests)
# They run under the test launcher (common/testing).
add_dependencies(dvr_tsan_tests dvr_test_run)

# Every test runs under common/testing's launcher: a temporary folder of its
# own, removed after it, and no process left running. It ends a test at its
# deadline itself, before CTest's timeout would kill the launcher.
set(DVR_TEST_TIMEOUT 600)
math(EXPR DVR_TEST_DEADLINE "${DVR_TEST_TIMEOUT} - 20")
set(DVR_TEST_RUN $<TARGET_FILE:dvr_test_run> --deadline ${DVR_TEST_DEADLINE})

# dvr_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest binary per call, registered with CTest as one test.
# Label "tsan" marks tests of the threaded core that the ThreadSanitizer build runs.
function(dvr_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  dvr_batched_sources(sources ${name} ${T_SOURCES})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_LIBS} dvr_test_tools GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${DVR_TEST_RUN} $<TARGET_FILE:${name}>)
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(dvr_tsan_tests ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DVR_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};DVR_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT ${DVR_TEST_TIMEOUT})
endfunction()

# dvr_program(<Name> SOURCES ... LIBS ...): a suite program placed at suite/<Name>/<Name>.
function(dvr_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DVR_SUITE_DIR}/${name})
endfunction()

# Runs a command on an X server of its own (1024 x 768 x 24 unless -s gives
# the server's arguments); servers started at once never share a display.
set(DVR_XVFB_RUN ${CMAKE_SOURCE_DIR}/scripts/xvfb_run.sh)

# dvr_screen_test(<name> SOURCES ... LIBS ...): a GoogleTest binary that drives
# real programs on an X server of its own (DVR_XVFB_RUN, 1024 x 768 x 24) with
# xdotool and looks at them with import. Label "e2e" runs them alone:
# ctest -L e2e.
function(dvr_screen_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  dvr_batched_sources(sources ${name} ${T_SOURCES})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_LIBS} dvr_test_tools GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${DVR_TEST_RUN} ${DVR_XVFB_RUN} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES
    LABELS "e2e"
    ENVIRONMENT "DVR_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};DVR_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT ${DVR_TEST_TIMEOUT})
endfunction()
