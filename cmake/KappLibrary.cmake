# kapp_library(NAME DIR [PUBLIC deps...] [PRIVATE deps...] [EXCLUDE subfolders...])
# One static library per source folder, named after it: every .cpp below the folder but those
# under the EXCLUDE subfolders (which have libraries of their own). Headers are
# found from the repository root only, so code includes another folder's header by its path
# ("platform/gl/Context.h", "classes/KOGLProcessor/KOGLView.h") and its own folder's by name. A
# folder with no sources yet still gives a library, so that dependents can name it before its
# first class lands.
function(kapp_library name dir)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  foreach(skip ${ARG_EXCLUDE})
    set(prefix "${CMAKE_SOURCE_DIR}/${dir}/${skip}/")
    foreach(source ${sources})
      string(FIND "${source}" "${prefix}" at)
      if(at EQUAL 0)
        list(REMOVE_ITEM sources "${source}")
      endif()
    endforeach()
  endforeach()
  if(NOT sources)
    set(placeholder "${CMAKE_BINARY_DIR}/generated/kapp_${name}_empty.cpp")
    file(WRITE "${placeholder}" "// ${name} has no sources yet.\nnamespace { [[maybe_unused]] int kEmpty = 0; }\n")
    set(sources "${placeholder}")
  endif()
  add_library(kapp_${name} STATIC ${sources})
  target_include_directories(kapp_${name} PUBLIC "${CMAKE_SOURCE_DIR}")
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
  if(KAPP_SANITIZER_ENVIRONMENT)
    # gtest_discover_tests flattens a property value that is a list, so an environment of several
    # variables is set by a file that CTest reads after the discovered tests (which it lists in
    # test_<name>_TESTS).
    set(environment "KAPP_RESOURCES=${KAPP_RESOURCES_DIR}" ${KAPP_SANITIZER_ENVIRONMENT})
    set(file "${CMAKE_CURRENT_BINARY_DIR}/test_${name}_environment.cmake")
    file(WRITE "${file}" "if(test_${name}_TESTS)\n"
      "  set_tests_properties(\${test_${name}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  endif()
endfunction()
