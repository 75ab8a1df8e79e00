# One library target per source folder. Sources are picked up from the folder itself (not its
# sub-folders, which are targets of their own), so adding a file needs no edit here. MATCH keeps only
# the file names matching a regular expression, EXCLUDE drops those matching any of its expressions.
function(korvalen_library name dir)
  cmake_parse_arguments(ARG "" "MATCH" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(ARG_MATCH)
    list(FILTER sources INCLUDE REGEX "/${ARG_MATCH}$")
  endif()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${excluded}$")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${dir}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${dir}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest program per test folder; every test in it carries the labels given (unit by
# default). Tests of another kind (system, netns) live in a folder of their own with that label.
# The tests that SERIAL_TESTS matches (a GoogleTest filter) run with no other test beside them:
# tests that play the hardware's real-time pace across processes (pictures coded, sent, received
# and shown as they come), which a machine loaded by the rest of a parallel run cannot keep.
function(korvalen_tests name dir)
  cmake_parse_arguments(ARG "" "SERIAL_TESTS" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KORVALEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             KORVALEN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(filter "*")
  if(ARG_SERIAL_TESTS)
    set(filter "-${ARG_SERIAL_TESTS}")
    gtest_discover_tests(${name}
      TEST_PREFIX "${name}."
      TEST_FILTER "${ARG_SERIAL_TESTS}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300 RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    TEST_FILTER "${filter}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
endfunction()
