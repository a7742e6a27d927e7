# Helpers that give every library, test and tool the same shape.

# pl_library(NAME SOURCES a.cpp ... DEPS lib ...)
function(pl_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# Test binaries of the threaded parts, also built and run under ThreadSanitizer by scripts/test
# (target tsan_tests, CTest label "tsan"). Append a binary here when its library runs threads.
set(PL_TSAN_TESTS pl_base_tests pl_platform_tests pl_service_tests pl_bridge_tests plclipper_tests)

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
    set(labels unit)
    if(name IN_LIST PL_TSAN_TESTS)
        set(labels tsan)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES TIMEOUT 300 LABELS ${labels} ENVIRONMENT
            "PL_BINARY_DIR=${PROJECT_BINARY_DIR};XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/testhome/config;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/testhome/data;XDG_RUNTIME_DIR=${PROJECT_BINARY_DIR}/testhome/run")
endfunction()

# pl_tool(NAME SOURCES main.cpp ... DEPS lib ...): an executable under tools/, put in bin/.
function(pl_tool name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# pl_glob_library(NAME DEPS lib ...): a library of every *.cpp in this folder (and com/, registry/
# style subfolders given as SUBDIRS), with a test binary NAME_tests of every tests/*.cpp.
function(pl_glob_library name)
    cmake_parse_arguments(A "" "" "SUBDIRS;DEPS;TEST_DEPS" ${ARGN})
    set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(test_patterns ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    foreach(sub ${A_SUBDIRS})
        list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
        list(APPEND test_patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/tests/*.cpp)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    file(GLOB test_sources CONFIGURE_DEPENDS ${test_patterns})
    if(NOT sources)
        return()  # a folder that has no code yet
    endif()
    set(deps)
    foreach(dep ${A_DEPS})
        if(TARGET ${dep} OR NOT dep MATCHES "^pl_")
            list(APPEND deps ${dep})
        endif()
    endforeach()
    pl_library(${name} SOURCES ${sources} DEPS ${deps})
    if(test_sources)
        set(test_deps ${name} ${A_TEST_DEPS})
        if(TARGET pl_testsupport)
            list(APPEND test_deps pl_testsupport)
        endif()
        pl_tests(${name}_tests SOURCES ${test_sources} DEPS ${test_deps})
    endif()
endfunction()
