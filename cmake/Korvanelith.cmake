# kv_library(NAME DIR DEPS...): one library per folder, its sources found in the folder.
function(kv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  set(_compiled ${_src})
  list(FILTER _compiled INCLUDE REGEX "\\.(cpp|qrc)$")
  if(NOT _compiled)
    # A folder whose windows arrive with a later step: keep the target so the graph stays whole.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# kv_tests(DEPS...): one test executable for every tst_*.cpp in the current folder.
function(kv_tests)
  cmake_parse_arguments(ARG "" "" "DEPS;ENV" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  get_filename_component(_module "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  foreach(_t ${_tests})
    get_filename_component(_name "${_t}" NAME_WE)
    add_executable(${_name} "${_t}")
    target_link_libraries(${_name} PRIVATE ${ARG_DEPS} Qt6::Test)
    target_include_directories(${_name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${_name} PRIVATE
      KV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
      KV_BUILD_DIR="${PROJECT_BINARY_DIR}"
      KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME ${_module}/${_name} COMMAND ${_name})
    set_tests_properties(${_module}/${_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;${ARG_ENV}"
      TIMEOUT 300)
  endforeach()
endfunction()
