# Shared build settings.

set(TESVANO_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(TESVANO_WERROR)
  # GCC 12 warns of overlapping copies inside libstdc++'s own string code at -O3, where
  # there are none (its bug 105329): that one stays a warning.
  list(APPEND TESVANO_WARNINGS -Werror -Wno-error=restrict)
endif()

if(TESVANO_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TESVANO_TSAN)
  if(TESVANO_ASAN)
    message(FATAL_ERROR "TESVANO_TSAN and TESVANO_ASAN cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings for a target of ours.
function(tesvano_warnings target)
  target_compile_options(${target} PRIVATE ${TESVANO_WARNINGS})
endfunction()

# The system's own code (app, ui, engine, media, codecs, monitor, playback and their
# tests) is written in UTF-8 and compiled so that its narrow string literals become
# GBK (code page 936) bytes: the byte strings the program works with.
function(tesvano_gbk target)
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=GBK)
endfunction()

# A GoogleTest executable registered with CTest. Tests run headless, each process in a
# folder of its own (tests/support/test_main.cpp). PROPERTIES are further CTest
# properties of each of its tests (for example a RESOURCE_LOCK). TSAN marks the tests
# that also run under ThreadSanitizer (label `tsan`; the target tesvano_tsan_tests
# builds just them).
function(tesvano_test name)
  cmake_parse_arguments(T "GBK;TSAN" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(T_TSAN)
    list(APPEND T_PROPERTIES LABELS tsan)
    set_property(GLOBAL APPEND PROPERTY TESVANO_TSAN_TESTS ${name})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tesvano_test_main)
  if(TESVANO_TSAN)
    # Which races are FFmpeg's own, for the sanitizer (tests/sanitizers/ffmpeg_races.cpp).
    target_link_libraries(${name} PRIVATE tesvano_tsan_reports)
  endif()
  tesvano_warnings(${name})
  if(T_GBK)
    tesvano_gbk(${name})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${name} tesvano_fixtures)
  # The folders a test needs are compiled in (the environment variables of the same
  # names override them); gtest_discover_tests passes a single environment entry only.
  target_compile_definitions(${name} PRIVATE
    TESVANO_BUILD_DIR_DEFAULT="${CMAKE_BINARY_DIR}"
    TESVANO_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen ${T_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()
