# Shared helpers for the project's library, test and benchmark targets.

set(ZENTAVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wnull-dereference -Wimplicit-fallthrough -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports Asio's coroutine frames, allocated and freed by Asio's own operators, as a
  # mismatched new/delete pair once a callee coroutine is inlined (a false positive of its
  # inliner); clang and later GCCs do not.
  list(APPEND ZENTAVO_WARNINGS -Wno-mismatched-new-delete)
endif()

# Precompiled headers: the third-party headers nearly every file parses again (Asio's coroutine
# machinery, nlohmann-json, GoogleTest, Qt Widgets) are parsed once per target. Only targets that
# compile many translation units gain from it: building the header took 7-8.5 s of processor time
# where each unit compiled against it saved 1.5-1.9 s, so a target of one batch paid twice over.
# Off by default where the build is cached: a precompiled header records the absolute path of its
# build folder, so every file compiled against it misses ccache in a clean clone elsewhere, which
# costs CI far more than the header saves. Without a cache (no ccache, or CCACHE_DISABLE set when
# the folder is configured) there is nothing to defeat, and the headers make the quicker build.
set(zentavo_pch_default OFF)
if(NOT CCACHE_PROGRAM OR (DEFINED ENV{CCACHE_DISABLE} AND NOT "$ENV{CCACHE_DISABLE}" MATCHES "^(|0|false|disable|no)$"))
  set(zentavo_pch_default ON)
endif()
option(ZENTAVO_PCH "Precompile the heavy third-party headers" ${zentavo_pch_default})
set(ZENTAVO_PCH_MINIMUM_UNITS 6)
if(ZENTAVO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Without a timestamp inside, a precompiled header built again from the same input is the same
  # file, so ccache can serve the files compiled against it (with the sloppiness scripts/build sets).
  add_compile_options(-Xclang -fno-pch-timestamp)
endif()
set(ZENTAVO_PCH_COMMON <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/post.hpp>
    <asio/steady_timer.hpp> <asio/strand.hpp> <asio/use_awaitable.hpp> <nlohmann/json.hpp>
    <chrono> <filesystem> <functional> <map> <memory> <optional> <string> <variant> <vector>)
set(ZENTAVO_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)
set(ZENTAVO_PCH_QT <QApplication> <QHBoxLayout> <QLabel> <QPainter> <QPushButton> <QVBoxLayout> <QWidget>)

# zentavo_precompile(<target> <source count> [TEST] [QT])
function(zentavo_precompile target count)
  cmake_parse_arguments(ARG "TEST;QT" "" "" ${ARGN})
  set(units ${count})
  if(ZENTAVO_UNITY AND ZENTAVO_UNITY_BATCH_SIZE EQUAL 0)
    set(units 1)
  elseif(ZENTAVO_UNITY)
    math(EXPR units "(${count} + ${ZENTAVO_UNITY_BATCH_SIZE} - 1) / ${ZENTAVO_UNITY_BATCH_SIZE}")
  endif()
  if(NOT ZENTAVO_PCH OR units LESS ZENTAVO_PCH_MINIMUM_UNITS)
    return()
  endif()
  set(headers ${ZENTAVO_PCH_COMMON})
  if(ARG_TEST)
    list(APPEND headers ${ZENTAVO_PCH_TEST})
  endif()
  if(ARG_QT)
    list(APPEND headers ${ZENTAVO_PCH_QT})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Unity builds: the sources of a target are compiled as one translation unit, so the headers and
# templates they share are parsed and instantiated once per target instead of once per file (the
# coordinator's nine sources build in about half the time together; the libraries as one batch
# each took 442 s of processor time cold against 577 s in batches of eight, and less wall time on
# two cores, the largest batch peaking under 1 GB). A batch size of 0 means the whole target. A change to one
# source recompiles its whole batch, so the cached folder a developer iterates in keeps them off.
# A build without a cache compiles everything anyway and gains the most; the sanitized folders are
# on too, so every CI run compiles the batched form and a name two sources both define file-locally
# is caught there rather than left for whoever turns batching on next.
set(zentavo_unity_default ${zentavo_pch_default})
if(ZENTAVO_SANITIZE)
  set(zentavo_unity_default ON)
endif()
option(ZENTAVO_UNITY "Compile each target's sources in batches" ${zentavo_unity_default})
set(ZENTAVO_UNITY_BATCH_SIZE 0 CACHE STRING "Sources per batch in a unity build (0: the whole target)")

function(zentavo_unity target)
  if(ZENTAVO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZENTAVO_UNITY_BATCH_SIZE})
    # A batch includes its sources by absolute path, so __FILE__ (in every GoogleTest assertion)
    # would name the checkout and a clean clone elsewhere would miss ccache on every batch.
    target_compile_options(${target} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  endif()
endfunction()

# Whether a target's dependencies bring Qt in (the application library or Qt itself).
function(zentavo_uses_qt result)
  set(${result} FALSE PARENT_SCOPE)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^Qt6::" OR dep STREQUAL "zentavo_app")
      set(${result} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# Test binaries are one batch each, so a header of their own would cost more than it saves, yet
# seventy of them parse GoogleTest, Asio and nlohmann-json again. With Clang they share one
# precompiled header instead (two: the Qt tests' defines and -fPIC differ), built by a target of
# their own with the flags every test compiles with; Clang refuses a header built with other
# flags, so a drift fails the build rather than going unnoticed. Some libraries' pkg-config flags
# carry -pthread, which a header must be built with too, so every sharer compiles with it (it
# only defines _REENTRANT). A cold plain build spent about 2.3 s of processor time per test
# binary on those headers, a build under the sanitizers about 4 s.
# zentavo_test_precompile(<target> <uses Qt>)
function(zentavo_test_precompile target qt)
  set(donor zentavo_test_pch)
  set(deps zentavo_foundation GTest::gtest GTest::gmock)
  set(headers ${ZENTAVO_PCH_COMMON} ${ZENTAVO_PCH_TEST})
  if(qt)
    set(donor zentavo_test_pch_qt)
    list(APPEND deps zentavo_app)
    list(APPEND headers ${ZENTAVO_PCH_QT})
  endif()
  if(NOT TARGET ${donor})
    set(source ${PROJECT_BINARY_DIR}/tests/${donor}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled header the test binaries share.\n")
    add_library(${donor} OBJECT ${source})
    target_include_directories(${donor} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${donor} PRIVATE ${ZENTAVO_WARNINGS} -Wno-old-style-cast -O0 -pthread)
    target_link_libraries(${donor} PRIVATE ${deps})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
    zentavo_unity(${donor})
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# zentavo_unoptimised_when_sanitized(<target>)
# The sanitized folders build their libraries at -O1, where the optimiser is more than half of a
# library's compile. The recording path (capture, compositing, pipeline, coordinator) stays there:
# its rig tests run against the clock, and unoptimised, on two loaded cores, one of them once
# recorded too little of a display switch. Libraries that hold no per-pixel loop of their own and
# nothing that runs against the clock (the application's Qt side, the meeting, Studio project and
# workspace code) compile unoptimised instead. Sanitized, three jobs on two idle cores, their
# compile jobs took 162 s for the application and 232 s for the rest at -O1, 97 and 120 s at -O0,
# while their tests took 10 s more processor time for the application and none more for the rest.
# Nothing is checked less: unoptimised code keeps every access the checks instrument.
function(zentavo_unoptimised_when_sanitized target)
  if(ZENTAVO_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# zentavo_library(<target> DEPS <public targets...> [PRIVATE_DEPS <targets...>])
# Collects every .cpp in the calling folder (recursively) into a static library.
function(zentavo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # A subfolder with a CMakeLists.txt of its own builds a target of its own (the media layer's
  # probe executable).
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(nested_folder ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_folder}/")
    list(FILTER headers EXCLUDE REGEX "^${nested_folder}/")
  endforeach()
  if(NOT sources)
    # A library whose folder holds only headers so far still links as a real target.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${target}_placeholder.cpp)
    # Written only when it changes, so configuring again does not relink its dependents.
    file(CONFIGURE OUTPUT ${placeholder} CONTENT "// ${target} has no sources of its own yet.\n")
    list(APPEND sources ${placeholder})
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${ZENTAVO_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  list(LENGTH sources count)
  zentavo_precompile(${target} ${count})
  zentavo_unity(${target})
endfunction()

# zentavo_test(<target> DEPS <targets...> [LABELS <labels...>] [FIXTURES <fixtures...>] [COST <seconds>]
#              [BUILD_ONLY] [FAST_ALLOCATION_STACKS])
# COST is the binary's usual run time: CTest starts the costliest tests first, but a fresh clone has
# no timings of earlier runs, so without it a long binary numbered late would run on alone at the end.
# FAST_ALLOCATION_STACKS: under AddressSanitizer, allocations record their stacks by frame pointers
# instead of the full unwinding the sanitized suite uses by default (scripts/test), for binaries
# that allocate by the million and leave nothing in the libraries the leak suppressions name (a
# stack recorded by frame pointers stops at the first library built without them, where those
# suppressions could no longer find their frame). The contract tests' damaged documents took 55 s
# with full stacks and 10 s without.
# Collects every .cpp in the calling folder (recursively) into one GoogleTest binary, run by CTest
# unless BUILD_ONLY says the caller runs it its own way.
function(zentavo_test target)
  cmake_parse_arguments(ARG "BUILD_ONLY;FAST_ALLOCATION_STACKS" "TIMEOUT;COST" "DEPS;LABELS;FIXTURES;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A subfolder with a CMakeLists.txt of its own holds the tests of a library of its own.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(nested_folder ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_folder}/")
  endforeach()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # Test code compiles unoptimised in every build: the optimiser was two thirds of a test batch's
  # compile time (2.6x with and without sanitizers), while the code under test keeps its level in
  # the libraries it links.
  target_compile_options(${target} PRIVATE ${ZENTAVO_WARNINGS} -Wno-old-style-cast -O0)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  list(LENGTH sources count)
  zentavo_unity(${target})
  zentavo_uses_qt(qt ${ARG_DEPS})
  if(ZENTAVO_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND ARG_DEPS)
    zentavo_test_precompile(${target} ${qt})
  elseif(qt)
    zentavo_precompile(${target} ${count} TEST QT)
  else()
    zentavo_precompile(${target} ${count} TEST)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(ARG_BUILD_ONLY)
    return()
  endif()
  # The whole progress is printed (no --gtest_brief): a test that times out shows which case it
  # was in. A binary whose tests were skipped for a missing rig prints the marker of
  # tests/rigs/RigRequirement.h (only when nothing failed), and CTest reports it as skipped.
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    SKIP_REGULAR_EXPRESSION "ZENTAVO-RIG-MISSING"
    ENVIRONMENT "ZENTAVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZENTAVO_BINARY_DIR=${PROJECT_BINARY_DIR};${ARG_ENVIRONMENT}")
  if(ARG_FIXTURES)
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(ARG_COST)
    set_tests_properties(${target} PROPERTIES COST ${ARG_COST})
  endif()
  if(ARG_FAST_ALLOCATION_STACKS)
    # A later option in ASAN_OPTIONS overrides an earlier one; binaries without the sanitizer ignore it.
    set_tests_properties(${target} PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=1")
  endif()
endfunction()
