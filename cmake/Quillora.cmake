# Build helpers shared by every area.
#
# Each area under src/ is one library whose sources are the .cpp/.h files of
# its folder (subfolders excluded), so adding a file never needs a CMake edit.
# An area without sources yet is an INTERFACE library that still carries its
# dependencies, so the dependency graph is declared once, here in the tree.

set(QUILLORA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Woverloaded-virtual -Wno-unused-parameter
    # GCC 12 reports members of std::expected, std::variant and
    # std::optional as "maybe uninitialized" once inlined at -O2; the
    # reports are false and would bury real warnings.
    $<$<CONFIG:Release,RelWithDebInfo>:-Wno-maybe-uninitialized>)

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
# once per target saves most of the Qt parsing time on a cold build.
set(QUILLORA_PCH_HEADERS
    <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash>
    <QtCore/QDateTime> <QtCore/QUuid> <QtCore/QJsonObject> <QtCore/QJsonArray>
    <QtCore/QJsonDocument> <QtCore/QVariant> <QtCore/QPointer>
    <expected> <optional> <memory> <functional> <vector>)

function(quillora_add_area name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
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
    target_precompile_headers(${target} PRIVATE ${QUILLORA_PCH_HEADERS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${deps} ${ARG_LIBS})
  endif()
  add_library(quillora::${name} ALIAS ${target})
endfunction()

# One test executable per tst_*.cpp file of the calling folder. Every test
# links the given areas plus the shared test support library. Labels let a
# developer run one area: ctest -L model.
function(quillora_add_tests area)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps quillora::${dep})
  endforeach()
  # One precompiled header per test folder: Qt's test macros carry the
  # folder in their definitions, so a header made elsewhere would not fit.
  if(tests)
    set(pch_source "${CMAKE_CURRENT_BINARY_DIR}/${area}_test_pch.cpp")
    if(NOT EXISTS "${pch_source}")
      file(WRITE "${pch_source}" "// precompiled-header holder\n")
    endif()
    add_library(${area}_test_pch OBJECT "${pch_source}")
    target_link_libraries(${area}_test_pch PRIVATE quillora_test_support ${deps} ${ARG_LIBS} Qt6::Test)
    target_compile_options(${area}_test_pch PRIVATE ${QUILLORA_WARNINGS})
    target_precompile_headers(${area}_test_pch PRIVATE ${QUILLORA_PCH_HEADERS} <QtTest/QtTest>)
  endif()
  foreach(file IN LISTS tests)
    get_filename_component(base "${file}" NAME_WE)
    set(target ${area}_${base})
    add_executable(${target} "${file}")
    target_link_libraries(${target} PRIVATE quillora_test_support ${deps} ${ARG_LIBS} Qt6::Test)
    target_compile_options(${target} PRIVATE ${QUILLORA_WARNINGS})
    target_precompile_headers(${target} REUSE_FROM ${area}_test_pch)
    add_test(NAME ${area}/${base} COMMAND ${target})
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
