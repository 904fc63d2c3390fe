# Shared helpers for the project's library, test and benchmark targets.

set(ZENTAVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wnull-dereference -Wimplicit-fallthrough -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports Asio's coroutine frames, allocated and freed by Asio's own operators, as a
  # mismatched new/delete pair once a callee coroutine is inlined (a false positive of its
  # inliner); clang and later GCCs do not.
  list(APPEND ZENTAVO_WARNINGS -Wno-mismatched-new-delete)
endif()

# zentavo_library(<target> DEPS <public targets...> [PRIVATE_DEPS <targets...>])
# Collects every .cpp in the calling folder (recursively) into a static library.
function(zentavo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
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
endfunction()

# zentavo_test(<target> DEPS <targets...> [LABELS <labels...>] [FIXTURES <fixtures...>])
# Collects every .cpp in the calling folder (recursively) into one GoogleTest binary.
function(zentavo_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS;FIXTURES;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE ${ZENTAVO_WARNINGS} -Wno-old-style-cast)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "ZENTAVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZENTAVO_BINARY_DIR=${PROJECT_BINARY_DIR};${ARG_ENVIRONMENT}")
  if(ARG_FIXTURES)
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()
