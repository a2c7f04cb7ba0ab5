# kapp_library(NAME DIR [PUBLIC deps...] [PRIVATE deps...])
# One static library per source folder: every .cpp below DIR, headers found from the repo root
# and from DIR itself, so code includes either "platform/gl/Context.h" or "Context.h".
function(kapp_library name dir)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  add_library(kapp_${name} STATIC ${sources})
  target_include_directories(kapp_${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/${dir}")
  target_link_libraries(kapp_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# kapp_test(NAME DIR LIBS...): one GoogleTest binary per test folder, each case its own CTest test.
function(kapp_test name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARGN} kapp_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KAPP_RESOURCES=${KAPP_RESOURCES_DIR}")
endfunction()
