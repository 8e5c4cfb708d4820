# Build helpers shared by every area.
#
# Each area under src/ is one library whose sources are the .cpp/.h files of
# its folder (subfolders excluded), so adding a file never needs a CMake edit.
# An area without sources yet is an INTERFACE library that still carries its
# dependencies, so the dependency graph is declared once, here in the tree.

set(QUILLORA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Woverloaded-virtual -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports members of std::expected, std::variant and
  # std::optional as "maybe uninitialized" once inlined (at -O2, and at
  # -O1 when sources are compiled together); the reports are false and
  # would bury real warnings. Clang has no such warning.
  list(APPEND QUILLORA_WARNINGS -Wno-maybe-uninitialized)
endif()

if(QUILLORA_SANITIZE)
  set(QUILLORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  add_compile_options(${QUILLORA_SANITIZER_FLAGS})
  add_link_options(${QUILLORA_SANITIZER_FLAGS})
endif()

if(QUILLORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLORA_FUZZ needs clang (libFuzzer): configure with CXX=clang++-16")
  endif()
  # Coverage for libFuzzer in every library; the harnesses add the fuzzer's
  # main. libstdc++ 12 offers std::expected only when the compiler announces
  # C++20 concepts in full, which clang 16 supports but does not announce.
  add_compile_options(-fsanitize=fuzzer-no-link -U__cpp_concepts -D__cpp_concepts=202002L)
endif()

# The headers that nearly every translation unit pulls in; precompiling them
# saves most of the Qt parsing time on a cold build.
set(QUILLORA_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash>
    <QtCore/QDateTime> <QtCore/QUuid> <QtCore/QJsonObject> <QtCore/QJsonArray>
    <QtCore/QJsonDocument> <QtCore/QVariant> <QtCore/QPointer>
    <expected> <optional> <memory> <functional> <vector>)

# GCC builds precompile them once for the whole build (every library, tool
# and test helper uses the first area's): GCC accepts a header precompiled
# with other Qt module definitions, since these headers test none of them,
# and it checks (-Winvalid-pch warns) whenever it would not. Clang refuses a
# header made with other definitions, so there each target makes its own.
function(quillora_use_precompiled_headers target)
  get_property(owner GLOBAL PROPERTY quillora_pch_owner)
  if(owner AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${QUILLORA_PCH_HEADERS})
    set_property(GLOBAL PROPERTY quillora_pch_owner ${target})
  endif()
endfunction()

# Most of a compilation is spent reading headers; compiling a few sources of a
# library or tool as one unit reads them once for all of them. Names with
# internal linkage must therefore differ between the sources of one target.
function(quillora_compile_together target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QUILLORA_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
endfunction()

function(quillora_add_area name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;SUBFOLDERS" ${ARGN})
  set(patterns)
  foreach(folder IN ITEMS "." ${ARG_SUBFOLDERS})
    list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h"
         "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.qrc")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  set(target quillora_${name})
  list(FILTER sources INCLUDE REGEX "\\.cpp$|\\.h$|\\.qrc$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps quillora_${dep})
  endforeach()
  if(cpp)
    # With Ninja, automoc re-runs only when a file it read last time changes,
    # so a header added later (say by a merge) would never be moc'ed in an
    # existing build folder. This generated header lists the sources and is
    # rewritten only when the list changes, which makes automoc look again.
    set(source_list "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.h")
    string(REPLACE ";" "\n// " listing "${sources}")
    file(CONFIGURE OUTPUT "${source_list}" CONTENT "// ${listing}\n")
    list(APPEND sources "${source_list}")
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${deps} ${ARG_LIBS})
    target_compile_options(${target} PRIVATE ${QUILLORA_WARNINGS})
    quillora_use_precompiled_headers(${target})
    quillora_compile_together(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${deps} ${ARG_LIBS})
  endif()
  add_library(quillora::${name} ALIAS ${target})
endfunction()

# The test cases of a folder (its tst_*.cpp files) share one program,
# <area>_tests, and each runs in a process of its own as the CTest test
# <area>/tst_<Name> (`<area>_tests tst_<Name>`); a case with a main() of its own
# is a program of its own, <area>_tst_<Name>. Every case links the given areas
# plus the shared test support library. Labels let a developer run one area:
# ctest -L model.
function(quillora_add_tests area)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  if(NOT tests)
    return()
  endif()
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps quillora::${dep})
  endforeach()
  set(shared)
  set(own)
  foreach(file IN LISTS tests)
    file(STRINGS "${file}" own_main REGEX "^int main\\(" LIMIT_COUNT 1)
    if(own_main)
      list(APPEND own "${file}")
    else()
      list(APPEND shared "${file}")
    endif()
  endforeach()

  # The header that turns QTEST_MAIN into an entry of the shared program goes
  # before every case's own lines, through the precompiled header all test
  # programs share (GCC; clang makes one per program, as for the libraries);
  # without precompiled headers, as a forced include.
  set(registration "${PROJECT_SOURCE_DIR}/tests/runner/RegisteredTestCase.h")
  set(program ${area}_tests)
  set(runner "${PROJECT_SOURCE_DIR}/tests/runner/RegisteredTestMain.cpp")
  add_executable(${program} ${shared} "${runner}")
  set_source_files_properties("${runner}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # Every test program carries the same Qt modules, so that their definitions,
  # which GCC checks against the shared precompiled header, agree.
  set(qt_modules Qt6::Test Qt6::Widgets Qt6::Multimedia)
  target_link_libraries(${program} PRIVATE quillora_test_support ${deps} ${ARG_LIBS} ${qt_modules})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Compiled together, a case's classes look to GCC as if declared in a
    # header, and it warns of every one holding a file-local type.
    target_compile_options(${program} PRIVATE -Wno-subobject-linkage)
  endif()
  target_compile_options(${program} PRIVATE ${QUILLORA_WARNINGS})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_compile_options(${program} PRIVATE -include "${registration}")
  else()
    get_property(owner GLOBAL PROPERTY quillora_test_pch_owner)
    if(owner AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_precompile_headers(${program} REUSE_FROM ${owner})
    else()
      target_precompile_headers(${program} PRIVATE ${QUILLORA_PCH_HEADERS} <QtTest/QtTest> "${registration}")
      set_property(GLOBAL PROPERTY quillora_test_pch_owner ${program})
    endif()
  endif()
  # Most of a test case's compilation is reading the same headers: the cases
  # of a folder are compiled a few at a time as one unit, so their file-local
  # helpers need names of their own within the folder.
  quillora_compile_together(${program})

  foreach(file IN LISTS tests)
    get_filename_component(base "${file}" NAME_WE)
    if(file IN_LIST own)
      set(target ${area}_${base})
      add_executable(${target} "${file}")
      target_link_libraries(${target} PRIVATE quillora_test_support ${deps} ${ARG_LIBS} ${qt_modules})
      target_compile_options(${target} PRIVATE ${QUILLORA_WARNINGS})
      target_precompile_headers(${target} REUSE_FROM ${program})
      add_test(NAME ${area}/${base} COMMAND ${target})
    else()
      set(target ${program})
      add_test(NAME ${area}/${base} COMMAND ${program} ${base})
    endif()
    set_property(GLOBAL PROPERTY quillora_test_program_${area}_${base} ${target})
    # Tests that need the sound server run against each server `make test`
    # starts; they say so with QUILLORA_REQUIRE_PULSEAUDIO().
    set(labels ${area} ${ARG_LABELS})
    file(STRINGS "${file}" sound_server_use REGEX "QUILLORA_REQUIRE_PULSEAUDIO\\(\\)" LIMIT_COUNT 1)
    if(sound_server_use)
      list(APPEND labels sound-server)
    endif()
    set_tests_properties(${area}/${base} PROPERTIES LABELS "${labels}" TIMEOUT 300)
  endforeach()
endfunction()

# A test case that runs a helper program of the build: the program is built
# before the case's program, and the case finds it through the macro given.
function(quillora_test_runs_program area test_case program macro)
  get_property(target GLOBAL PROPERTY quillora_test_program_${area}_${test_case})
  add_dependencies(${target} ${program})
  set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/${test_case}.cpp" APPEND PROPERTY
               COMPILE_DEFINITIONS "${macro}=\"$<TARGET_FILE:${program}>\"")
endfunction()
