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
    # The widget libraries share one precompiled header, the larger others another: each
    # costs two compiles and up to 200 MB. labserver/ has flags of its own.
    list(LENGTH sources source_count)
    if(ALBARO_PCH AND target MATCHES "^(ui|pictures.*|photobook.*|ordering.*|app)$")
      target_precompile_headers(${target} REUSE_FROM albaro_pch_qt)
    elseif(ALBARO_PCH AND target STREQUAL "labserver_lib")
      target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/PrecompiledStd.h)
    elseif(ALBARO_PCH AND source_count GREATER_EQUAL 6)
      target_precompile_headers(${target} REUSE_FROM albaro_pch_std)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC})
  endif()
  add_library(albaro::${target} ALIAS ${target})
  if(target MATCHES "^platform_" AND TARGET platform_all)
    target_link_libraries(platform_all INTERFACE ${target})
  endif()
endfunction()

# albaro_test(<target> [LIBS <deps>...] [QT] [NO_QT])
# One test program per folder under tests/, every .cpp below it; QT links the
# test main that creates a QApplication when the tests really run. NO_QT: the
# program links no Qt at all, so it cannot share the tests' precompiled header.
function(albaro_test target)
  cmake_parse_arguments(ARG "QT;NO_QT" "" "LIBS" ${ARGN})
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
  if(ALBARO_PCH AND NOT ARG_NO_QT)
    if(ARG_QT)
      target_precompile_headers(${target} REUSE_FROM albaro_pch_tests_qt)
    else()
      target_precompile_headers(${target} REUSE_FROM albaro_pch_tests)
    endif()
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  # Eight test files a compile: they share most of their headers and templates, which took
  # two thirds of each file's compile. Their file-local helpers therefore need names of their own.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A batch includes the test files, so GCC takes each test class built on its file's anonymous
  # fixture for a header's type with internal linkage: an artefact of the batch, never a fault.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # One ctest test per test suite, found when ctest runs (cmake/SuiteTests.cmake).
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(exe \"$<TARGET_FILE:${target}>\")
set(env \"ALBARO_SOURCE_DIR=${PROJECT_SOURCE_DIR}\")
set(timeout 600)
include(\"${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# albaro_pch(<target> <header> [<deps>...])
# A target that only precompiles <header> with the flags of the current folder and what
# <deps> bring (defines, -fPIC), for others to share with REUSE_FROM. Its flags must be a
# subset of theirs: GCC refuses a precompiled header built with a macro the user lacks.
function(albaro_pch target header)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "")
  endif()
  add_library(${target} OBJECT ${source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_precompile_headers(${target} PRIVATE ${header})
endfunction()
