# vm_deps(OUT name...): package names become their vm_ libraries; other
# names (imported targets, system libraries) pass through.
function(vm_deps out)
  set(deps)
  foreach(d ${ARGN})
    if(TARGET vm_${d})
      list(APPEND deps vm_${d})
    else()
      list(APPEND deps ${d})
    endif()
  endforeach()
  set(${out} ${deps} PARENT_SCOPE)
endfunction()

# vm_platform_sources(VAR): drops from VAR the files of the other system:
# *_win.cc are built only for Windows, *_posix.cc everywhere else.
function(vm_platform_sources var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_posix\\.cc$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_win\\.cc$")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# vm_package(NAME DEPS dep...): the static library vm_NAME from src/NAME/*.cc.
function(vm_package name)
  cmake_parse_arguments(P "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cc)
  vm_platform_sources(srcs)
  add_library(vm_${name} STATIC ${srcs})
  target_include_directories(vm_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  vm_deps(deps ${P_DEPS})
  target_link_libraries(vm_${name} PUBLIC ${deps} nlohmann_json::nlohmann_json Threads::Threads)
endfunction()

# vm_tests(NAME DEPS dep... [LABELS label...]): the GoogleTest executable
# NAME_tests from tests/NAME/*_test.cc, registered with CTest.
function(vm_tests name)
  cmake_parse_arguments(T "" "TIMEOUT" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cc)
  if(WIN32)
    # Tests that run Linux tools (to make their images and files, or as an
    # oracle) or use POSIX calls run in the Linux builds only; the Windows
    # build checks the same readers on images those tools made: the
    # *_prepare.cc makers run on Linux (tests/win/make_images) and the tests
    # read their sets (tests/fixtures/prepared.h).
    list(FILTER srcs EXCLUDE REGEX "_prepare\\.cc$")
    set(linux_only "^#include (<(unistd|signal|fcntl)\\.h>|<sys/|\"(fixtures/(ntfs|fat)_image|(scan/)?images|(fatfs/)?scan_helpers)\\.h\")|(^|fixtures::|[^A-Za-z0-9_.>:])(Tool|Run|HaveTool|HaveNtfsTools|HaveSleuthKit)\\(")
    foreach(src ${srcs})
      file(STRINGS ${src} hits REGEX "${linux_only}")
      if(hits)
        list(REMOVE_ITEM srcs ${src})
      endif()
    endforeach()
  endif()
  if(NOT srcs)
    return()
  endif()
  if(WIN32)
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/tests/win/tests.rc)
  endif()
  add_executable(${name}_tests ${srcs})
  vm_deps(deps ${T_DEPS})
  target_link_libraries(${name}_tests PRIVATE ${deps} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${name}_tests PRIVATE VM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(TARGET vm_faultfs)
    add_dependencies(${name}_tests vm_faultfs)
    target_compile_definitions(${name}_tests PRIVATE VM_FAULTFS_BIN="$<TARGET_FILE:vm_faultfs>")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator (wine) every process start is slow: one CTest test per
    # executable, run whole, instead of one per case found at build time.
    add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${name};${T_LABELS}")
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${name};${T_LABELS}")
  endif()
endfunction()

# vm_fuzz(NAME SOURCE file DEPS dep...): a libFuzzer target fuzz_NAME.
function(vm_fuzz name)
  cmake_parse_arguments(F "" "SOURCE" "DEPS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCE})
  vm_deps(deps ${F_DEPS})
  target_link_libraries(fuzz_${name} PRIVATE ${deps})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers fuzz_${name})
endfunction()
