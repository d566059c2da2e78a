# Compile time. Almost every translation unit pulls in asio, spdlog/fmt and
# nlohmann-json (and wxWidgets or GoogleTest on top), and most of the rest of
# a unit's time goes into optimising and describing template code that
# nobody debugs. So:
#  - one precompiled header per family of targets (library, GUI, test, GUI
#    test), built once and reused by every target of the family;
#  - line tables instead of full debug information by default (stack traces
#    keep file and line; OMBRIX_DEBUG_INFO=full brings variables back);
#  - test code at -O1: it is run, not measured.
# Every target made by ombrix_library(), the edition executables, the tools,
# the benchmarks and the test suites picks this up through ombrix_speed_up(),
# so a new folder or file needs nothing extra.

option(OMBRIX_PCH "Precompile the heavy library headers" ON)
# Several sources of a target compiled as one: the templates of json, fmt,
# spdlog and asio that every unit instantiates are then compiled once per
# batch instead of once per file.
option(OMBRIX_UNITY "Compile the sources of each target in batches" ON)
set(OMBRIX_UNITY_BATCH "8" CACHE STRING "Sources per batch of a unity build")
set(OMBRIX_DEBUG_INFO "lines" CACHE STRING "Debug information in optimised builds: lines or full")
set_property(CACHE OMBRIX_DEBUG_INFO PROPERTY STRINGS lines full)

# Applies to optimised builds with debug information only, so an explicit
# Debug build keeps everything.
set(_ombrix_optimised_dbg "$<CONFIG:RelWithDebInfo>")
if(OMBRIX_DEBUG_INFO STREQUAL "lines")
  add_compile_options("$<${_ombrix_optimised_dbg}:-g1>")
endif()
if(OMBRIX_SANITIZE OR OMBRIX_TSAN)
  # The sanitizers' own advice: -O1 keeps reports exact and costs half the
  # compile time of -O2.
  add_compile_options("$<${_ombrix_optimised_dbg}:-O1>")
endif()
if(WIN32)
  # asio pulls in <windows.h>; its min/max macros must not break <algorithm>.
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)
endif()

# Options of test code. The test precompiled headers are built with the same
# options, or the compiler would refuse them.
set(OMBRIX_TEST_COMPILE_OPTIONS "$<${_ombrix_optimised_dbg}:-O1>")

set(_ombrix_pch_std
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <deque>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
  <stdexcept> <string> <string_view> <thread> <utility> <vector>)
set(_ombrix_pch_lib ${_ombrix_pch_std} <fmt/format.h> <spdlog/spdlog.h> <nlohmann/json.hpp> <asio.hpp>)
set(_ombrix_pch_gui <wx/wx.h>)
set(_ombrix_pch_test <gtest/gtest.h> <gmock/gmock.h>)

# Builds the precompiled header of a family once, on a target of its own, so
# that no library has to be built before the others can start.
function(_ombrix_pch_host family)
  set(host ombrix_pch_${family})
  if(TARGET ${host})
    return()
  endif()
  add_library(${host} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  set(headers ${_ombrix_pch_lib})
  target_link_libraries(${host} PRIVATE ombrix_asio spdlog::spdlog fmt::fmt nlohmann_json::nlohmann_json)
  if(family MATCHES "gui")
    list(APPEND headers ${_ombrix_pch_gui})
    target_link_libraries(${host} PRIVATE ${wxWidgets_LIBRARIES})
  endif()
  if(family MATCHES "test")
    list(APPEND headers ${_ombrix_pch_test})
    target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(${host} PRIVATE ${OMBRIX_TEST_COMPILE_OPTIONS})
  endif()
  target_precompile_headers(${host} PRIVATE ${headers})
endfunction()

# ombrix_speed_up(<target> <lib|gui|test|gui_test>)
function(ombrix_speed_up target family)
  if(family MATCHES "test")
    target_compile_options(${target} PRIVATE ${OMBRIX_TEST_COMPILE_OPTIONS})
  endif()
  if(OMBRIX_UNITY AND NOT OMBRIX_FUZZ)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OMBRIX_UNITY_BATCH})
    # GCC takes a source included into a batch for a header and warns about
    # every test fixture in an anonymous namespace, which is where they belong.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # The fuzz targets and sanitizer-only flags of single targets would make a
  # shared header unusable; they build without one.
  # Linux's own <asm/...> headers (termios2 for any baud rate) clash with
  # the C library's <termios.h>, which asio brings in: such files compile
  # alone, without the shared header.
  get_target_property(_sources ${target} SOURCES)
  foreach(src IN LISTS _sources)
    if(src MATCHES "\\.cpp$" AND EXISTS ${src})
      file(STRINGS ${src} _kernel_headers REGEX "^[ \t]*#[ \t]*include[ \t]*<asm/")
      if(_kernel_headers)
        set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
  if(NOT OMBRIX_PCH OR OMBRIX_FUZZ)
    return()
  endif()
  _ombrix_pch_host(${family})
  target_precompile_headers(${target} REUSE_FROM ombrix_pch_${family})
endfunction()
