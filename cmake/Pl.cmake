# Helpers that give every library, test and tool the same shape.

# pl_library(NAME SOURCES a.cpp ... DEPS lib ...)
function(pl_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# pl_tests(NAME SOURCES a_test.cpp ... DEPS lib ...): one GoogleTest binary, each test a CTest test.
function(pl_tests name)
    if(NOT PL_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        PL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests"
        PL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        PL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES TIMEOUT 300 ENVIRONMENT "PL_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# pl_tool(NAME SOURCES main.cpp ... DEPS lib ...): an executable under tools/, put in bin/.
function(pl_tool name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
