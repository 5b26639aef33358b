# One target per folder. Sources are found by glob so that adding a unit
# needs no edit here; CONFIGURE_DEPENDS re-runs the glob on every build.

# albaro_library(<target> [FOLDER <dir>] [EXCLUDE <subfolders>...] [PUBLIC <deps>...] [PRIVATE <deps>...])
# Builds every .cpp below FOLDER (default: the current folder) into a static library;
# subfolders named in EXCLUDE are left to targets of their own.
function(albaro_library target)
  cmake_parse_arguments(ARG "" "FOLDER" "EXCLUDE;PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_FOLDER}/*.cpp ${ARG_FOLDER}/*.c)
  foreach(sub ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${ARG_FOLDER}/${sub}/")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC})
  endif()
  add_library(albaro::${target} ALIAS ${target})
endfunction()

# albaro_test(<target> [LIBS <deps>...] [QT])
# One test program per folder under tests/, every .cpp below it; QT links the
# test main that creates a QApplication when the tests really run.
function(albaro_test target)
  cmake_parse_arguments(ARG "QT" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  if(ARG_QT)
    target_link_libraries(${target} PRIVATE albaro_testmain_qt)
  else()
    target_link_libraries(${target} PRIVATE albaro_testmain)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ALBARO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
