# Targets are built from folder globs so that each unit is one .hpp/.cpp pair
# dropped into its folder. Platform files ending in _win.cpp build only on
# Windows, files ending in _posix.cpp only elsewhere.

# Patterns are matched in their own folder only; a pattern starting with
# "R:" also matches in every subfolder.
function(ombrix_glob out)
  set(_files)
  foreach(pat IN LISTS ARGN)
    if(pat MATCHES "^R:(.*)$")
      file(GLOB_RECURSE _f CONFIGURE_DEPENDS ${CMAKE_MATCH_1})
    else()
      file(GLOB _f CONFIGURE_DEPENDS ${pat})
    endif()
    list(APPEND _files ${_f})
  endforeach()
  set(_kept)
  foreach(f IN LISTS _files)
    if(WIN32 AND f MATCHES "_posix\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND f MATCHES "_win\\.cpp$")
      continue()
    endif()
    list(APPEND _kept ${f})
  endforeach()
  set(${out} ${_kept} PARENT_SCOPE)
endfunction()

# A static library from globs; an empty glob still yields a linkable target.
function(ombrix_library name)
  cmake_parse_arguments(A "" "FAMILY" "GLOBS;EXCLUDE;DEPS" ${ARGN})
  ombrix_glob(_src ${A_GLOBS})
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER _src EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT _src)
    set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(NOT A_FAMILY)
    set(A_FAMILY lib)
  endif()
  ombrix_speed_up(${name} ${A_FAMILY})
endfunction()

set(S ${CMAKE_SOURCE_DIR})

# Core services: logging, clock and stop points, the asynchronous loop,
# process-wide state, and the platform layer.
ombrix_library(ombrix_base
  GLOBS ${S}/platform/*.cpp
        ${S}/OmbrixLib/app_utility.cpp ${S}/OmbrixLib/async_utils.cpp
        ${S}/OmbrixLib/logging_config.cpp ${S}/OmbrixLib/clock.cpp
        ${S}/OmbrixLib/stop_point.cpp ${S}/OmbrixLib/misc.cpp ${S}/OmbrixLib/dlg.cpp ${S}/header.cpp
        ${S}/OmbrixLib/fixture_keys.cpp
  DEPS ombrix_asio spdlog::spdlog fmt::fmt nlohmann_json::nlohmann_json
       PkgConfig::LIBSERIALPORT Threads::Threads)
target_compile_definitions(ombrix_base PUBLIC MFR_OMBRIX_ID=${MFR_OMBRIX_ID})
# Where an installed program finds its data, relative to its executable.
file(RELATIVE_PATH _ombrix_data_rel ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/ombrixtool)
set_property(SOURCE ${S}/platform/app_data.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS OMBRIX_DATA_RELDIR="${_ombrix_data_rel}")

# Wire formats and the PID catalogue: pure functions over bytes.
ombrix_library(ombrix_wire
  GLOBS ${S}/OmbrixLib/helper.cpp ${S}/OmbrixLib/pkt_lib/*.cpp
        ${S}/OmbrixLib/rdm_dmx_pkt_lib/*.cpp ${S}/OmbrixLib/enttec_pkt_lib/*.cpp
        ${S}/OmbrixLib/artnet_lib/*.cpp ${S}/OmbrixLib/pids/*.cpp
  DEPS ombrix_base OpenSSL::Crypto)

# Configuration store, templates and file utilities.
ombrix_library(ombrix_config
  GLOBS ${S}/OmbrixLib/json_parser.cpp ${S}/OmbrixLib/utils.cpp
        ${S}/OmbrixLib/validation.cpp ${S}/OmbrixLib/file_formats/*.cpp
        ${S}/backend/config_*.cpp ${S}/component_library/config_templates/*.cpp
  DEPS ombrix_base PkgConfig::XLSXWRITER PkgConfig::LIBZIP pugixml::pugixml OpenSSL::Crypto)

# Files of resources/ (the shipped configs.json among them, and the helper
# files of extras/) are copied beside the executables, keeping their
# subfolders: that folder is the program's resource folder.
file(GLOB_RECURSE _ombrix_resources LIST_DIRECTORIES false RELATIVE ${S}/resources CONFIGURE_DEPENDS
     ${S}/resources/*)
set(_ombrix_resource_copies)
foreach(_n IN LISTS _ombrix_resources)
  get_filename_component(_d ${CMAKE_BINARY_DIR}/${_n} DIRECTORY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${_n}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_d}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${S}/resources/${_n} ${CMAKE_BINARY_DIR}/${_n}
    DEPENDS ${S}/resources/${_n} VERBATIM)
  list(APPEND _ombrix_resource_copies ${CMAKE_BINARY_DIR}/${_n})
endforeach()
add_custom_target(ombrix_resources ALL DEPENDS ${_ombrix_resource_copies})
add_dependencies(ombrix_base ombrix_resources)

# Serial and UDP transports; the Art-Net transport builds its packets with
# the wire formats.
ombrix_library(ombrix_transport
  GLOBS ${S}/OmbrixLib/communication_protocols/*.cpp
  DEPS ombrix_wire ombrix_base)

# Interfaces, RDM/DMX engine, device model, firmware transfer, backend.
ombrix_library(ombrix_net
  GLOBS ${S}/OmbrixLib/network_interfaces/*.cpp ${S}/OmbrixLib/nwk_interface_finder.cpp
        R:${S}/OmbrixLib/interface_protocols/*.cpp ${S}/OmbrixLib/fw_programming/*.cpp
        ${S}/OmbrixLib/network_factory.cpp ${S}/OmbrixLib/network.cpp
        ${S}/OmbrixLib/binarysearch.cpp ${S}/OmbrixLib/device*.cpp ${S}/OmbrixLib/device_table/*.cpp
        ${S}/OmbrixLib/address_plan.cpp ${S}/OmbrixLib/discovery_tally.cpp
        ${S}/OmbrixLib/dali_device.cpp ${S}/OmbrixLib/programming*.cpp
        ${S}/backend/ombrix_backend.cpp
  DEPS ombrix_wire ombrix_config ombrix_transport)

# Simulated line: virtual Enttec widgets and fixtures.
ombrix_library(ombrix_sim GLOBS R:${S}/sim/lib/*.cpp DEPS ombrix_wire)

# Test-jig framework and instruments.
ombrix_library(ombrix_testjig
  GLOBS ${S}/testjig/*.cpp ${S}/OmbrixLib/power_supply*.cpp ${S}/OmbrixLib/ni_data_acquisition*.cpp ${S}/OmbrixLib/ni_daq*.cpp
  DEPS ombrix_net ${CMAKE_DL_LIBS})

# Worker-thread control and the discovery and auto-address procedures: no
# window code, so the command line uses them as the panels do.
ombrix_library(ombrix_functions GLOBS ${S}/function_library/basic_func/*.cpp DEPS ombrix_net)

# Firmware stitching: the layouts, the stitchers and the run over files,
# without window code, for the stitcher panel and the command line alike.
ombrix_library(ombrix_stitcher
  GLOBS ${S}/ui/program/fw_stitcher_*.cpp ${S}/ui/program/stitch_files.cpp
  DEPS ombrix_net OpenSSL::Crypto)

if(EXISTS ${S}/sim/main.cpp)
  add_executable(ombrix-sim ${S}/sim/main.cpp)
  target_link_libraries(ombrix-sim PRIVATE ombrix_sim)
  ombrix_speed_up(ombrix-sim lib)
endif()

# A stand-in for the LPCXpresso tools (not packaged for this system) with a
# simulated LPC-Link probe, laid out like an installation's tools folder, so
# the LPC programming panel runs every step. Never installed.
if(EXISTS ${S}/sim/lpc_link/crt_emu_standin.cpp AND NOT WIN32)
  set(OMBRIX_LPC_LINK_STANDIN_DIR ${CMAKE_BINARY_DIR}/lpcxpresso_standin)
  add_executable(crt_emu_lpc11_13_nxp ${S}/sim/lpc_link/crt_emu_standin.cpp)
  target_link_libraries(crt_emu_lpc11_13_nxp PRIVATE ombrix_sim ombrix_config)
  set_target_properties(crt_emu_lpc11_13_nxp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OMBRIX_LPC_LINK_STANDIN_DIR})
  add_custom_command(TARGET crt_emu_lpc11_13_nxp POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${OMBRIX_LPC_LINK_STANDIN_DIR}/Scripts
    COMMAND ${CMAKE_COMMAND} -E copy ${S}/sim/lpc_link/bootLPCXpresso.cmd ${OMBRIX_LPC_LINK_STANDIN_DIR}/Scripts/
    VERBATIM)
  ombrix_speed_up(crt_emu_lpc11_13_nxp lib)
endif()

if(EXISTS ${S}/tools/ombrix_cli/main.cpp)
  ombrix_glob(_cli_src ${S}/tools/ombrix_cli/*.cpp)
  add_executable(ombrix-cli ${_cli_src})
  target_link_libraries(ombrix-cli PRIVATE ombrix_functions ombrix_stitcher)
  ombrix_speed_up(ombrix-cli lib)
endif()

set(OMBRIX_HEADLESS_LIBS ombrix_functions ombrix_testjig ombrix_net ombrix_transport ombrix_config ombrix_wire ombrix_sim ombrix_base)

if(OMBRIX_BUILD_GUI)
  ombrix_library(ombrix_gui
    GLOBS R:${S}/ui/*.cpp R:${S}/component_library/*.cpp R:${S}/function_library/*.cpp R:${S}/Utility/*.cpp
          ${S}/app.cpp
    EXCLUDE "/component_library/config_templates/" "/function_library/basic_func/"
            "/ui/program/fw_stitcher_" "/ui/program/stitch_files"
    FAMILY gui
    DEPS ombrix_stitcher ${OMBRIX_HEADLESS_LIBS} ${wxWidgets_LIBRARIES})

  # One executable per edition, all from the same libraries.
  set(_editions)
  if(EXISTS ${S}/main.cpp)
    set(_editions customer manufacturing engineering)
  endif()
  foreach(ed IN LISTS _editions)
    if(ed STREQUAL "customer")
      set(_exe OmbrixTool)
    else()
      set(_exe OmbrixTool-${ed})
    endif()
    string(TOUPPER ${ed} _ED)
    add_executable(${_exe} ${S}/main.cpp)
    target_compile_definitions(${_exe} PRIVATE OMBRIX_EDITION_${_ED}=1)
    target_link_libraries(${_exe} PRIVATE ombrix_gui)
    ombrix_speed_up(${_exe} gui)
    # Exported symbols let the uncaught-error hook name the program's own frames.
    set_target_properties(${_exe} PROPERTIES ENABLE_EXPORTS ON)
    list(APPEND OMBRIX_EDITION_EXES ${_exe})
  endforeach()
endif()

if(OMBRIX_BUILD_TESTS)
  add_subdirectory(tests)
endif()

if(EXISTS ${S}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()

# libFuzzer targets, one per parser of received bytes or files read
# (fuzz/*.cpp), clang only. Those of the parsers build the wire formats and
# the workbook reader from source with coverage and sanitizers and replace
# logging and file writing by stubs, so they need nothing else; those of a
# whole interface link the program's libraries (below).
if(OMBRIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "OMBRIX_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  ombrix_glob(_wire_fuzz_src ${S}/OmbrixLib/helper.cpp ${S}/OmbrixLib/pkt_lib/*.cpp
              ${S}/OmbrixLib/rdm_dmx_pkt_lib/*.cpp ${S}/OmbrixLib/enttec_pkt_lib/*.cpp
              ${S}/OmbrixLib/artnet_lib/*.cpp ${S}/OmbrixLib/network_interfaces/enttec_reply_reader.cpp
              ${S}/OmbrixLib/file_formats/xlsx.cpp ${S}/platform/utf8_path.cpp
              ${S}/fuzz/support/*.cpp)
  add_library(ombrix_wire_fuzz STATIC ${_wire_fuzz_src})
  target_include_directories(ombrix_wire_fuzz PUBLIC ${S})
  target_compile_definitions(ombrix_wire_fuzz PUBLIC MFR_OMBRIX_ID=${MFR_OMBRIX_ID})
  target_compile_options(ombrix_wire_fuzz PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer
                         PRIVATE -fsanitize=fuzzer-no-link)
  target_link_libraries(ombrix_wire_fuzz PUBLIC spdlog::spdlog fmt::fmt nlohmann_json::nlohmann_json
                        PkgConfig::LIBZIP PkgConfig::XLSXWRITER pugixml::pugixml)
  # A target named *_interface drives a whole interface, which needs the
  # program's own libraries: here they build with the same instrumentation
  # (only the fuzz targets are built in a fuzzing build) and log nowhere, as
  # no output is set up.
  set(_interface_fuzz_libs ombrix_base ombrix_wire ombrix_config ombrix_transport ombrix_net)
  # asio looks for clang's coroutines only beside libc++; this build has
  # them with libstdc++. Clang 14 cannot emit the function-type check of a
  # coroutine's resume and destroy parts ("cannot represent a difference
  # across sections"): that one check stays out.
  target_compile_definitions(ombrix_asio INTERFACE ASIO_HAS_CO_AWAIT=1)
  set(_interface_fuzz_flags -fsanitize=address,undefined -fno-sanitize=function -fno-omit-frame-pointer)
  foreach(lib IN LISTS _interface_fuzz_libs)
    target_compile_options(${lib} PRIVATE ${_interface_fuzz_flags} -fsanitize=fuzzer-no-link)
    target_link_options(${lib} INTERFACE -fsanitize=address,undefined)
  endforeach()
  ombrix_glob(_fuzz_targets ${S}/fuzz/*.cpp)
  foreach(src IN LISTS _fuzz_targets)
    get_filename_component(_name ${src} NAME_WE)
    add_executable(${_name} ${src})
    target_compile_options(${_name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${_name} PRIVATE -fsanitize=fuzzer,address,undefined)
    if(_name MATCHES "_interface$")
      target_compile_options(${_name} PRIVATE ${_interface_fuzz_flags})
      target_link_libraries(${_name} PRIVATE ombrix_net)
    else()
      target_link_libraries(${_name} PRIVATE ombrix_wire_fuzz)
    endif()
  endforeach()
endif()
