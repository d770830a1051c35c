# stashwick_layer(NAME DIR [LINKS ...]): a static library made of every .cpp below DIR.
function(stashwick_layer name dir)
  cmake_parse_arguments(ARG "" "" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# stashwick_tests(NAME DIR [LABELS ...] [LINKS ...]): one GoogleTest executable of every
# *_test.cpp below DIR, each test registered with CTest.
function(stashwick_tests name dir)
  cmake_parse_arguments(ARG "" "" "LINKS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  # Cases for one host only live under win32/ (Windows) or are named in STASHWICK_POSIX_TESTS
  # (files that need POSIX calls: FIFOs, modes, links, peer tools run by fork).
  if(WIN32)
    foreach(posix IN LISTS STASHWICK_POSIX_TESTS)
      list(FILTER sources EXCLUDE REGEX "/${posix}$")
    endforeach()
  else()
    list(FILTER sources EXCLUDE REGEX "/win32/")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    # Peer tools read and write non-ASCII names as a UTF-8 desktop would, whatever the caller
    # runs with.
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 1200 ENVIRONMENT "LC_ALL=C.UTF-8"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()
