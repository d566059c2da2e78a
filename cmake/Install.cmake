# Installed layout (GNUInstallDirs):
#   bin/                      the three editions, ombrix-cli, ombrix-sim
#   share/ombrixtool/         everything in resources/ (found at run time from
#                             the executable, see platform::resource_folder)
#   share/applications/       one .desktop entry per edition
#   share/icons/hicolor/      one icon per edition
#   share/man/man1/           ombrix-cli.1, ombrix-sim.1 (help2man, when found)
#   share/bash-completion/    completion of ombrix-cli
#   lib/udev/rules.d/         access to the widgets for the logged-in user
# `cmake --install build [--prefix P]`; DESTDIR stages it elsewhere.

set(OMBRIX_DATA_DIR_NAME ombrixtool)
set(OMBRIX_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/${OMBRIX_DATA_DIR_NAME})
set(OMBRIX_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Folder of udev rules, relative to the install prefix")

set(_pk ${CMAKE_SOURCE_DIR}/packaging/linux)

set(_ombrix_programs)
foreach(t IN ITEMS ${OMBRIX_EDITION_EXES} ombrix-cli ombrix-sim)
  if(TARGET ${t})
    list(APPEND _ombrix_programs ${t})
  endif()
endforeach()
install(TARGETS ${_ombrix_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${OMBRIX_INSTALL_DATA_DIR})

if(NOT WIN32)
  # Desktop entry and icon per edition. The customer edition's names carry no
  # suffix, like its executable.
  set(_ombrix_badge_manufacturing [[<rect x="1" y="38" width="46" height="9" rx="2" fill="#2ea054"/>]])
  set(_ombrix_badge_engineering [[<rect x="1" y="38" width="46" height="9" rx="2" fill="#708090"/>]])
  foreach(exe IN LISTS OMBRIX_EDITION_EXES)
    string(TOLOWER ${exe} OMBRIX_ICON)
    set(OMBRIX_EXE ${exe})
    set(OMBRIX_ICON_BADGE "")
    if(exe MATCHES "-(manufacturing|engineering)$")
      set(_ed ${CMAKE_MATCH_1})
      string(SUBSTRING ${_ed} 0 1 _first)
      string(TOUPPER ${_first} _first)
      string(SUBSTRING ${_ed} 1 -1 _rest)
      set(OMBRIX_APP_NAME "OmbrixTool ${_first}${_rest}")
      set(OMBRIX_ICON_BADGE ${_ombrix_badge_${_ed}})
      if(_ed STREQUAL "manufacturing")
        set(OMBRIX_APP_COMMENT "Program controllers and run board test jigs on the production line")
      else()
        set(OMBRIX_APP_COMMENT "Service, configure and test DMX/RDM fixtures, all tools")
      endif()
    else()
      set(OMBRIX_APP_NAME "OmbrixTool")
      set(OMBRIX_APP_COMMENT "Service, configure and update DMX/RDM fixtures")
    endif()
    configure_file(${_pk}/ombrixtool.desktop.in ${CMAKE_BINARY_DIR}/packaging/${OMBRIX_ICON}.desktop @ONLY)
    configure_file(${_pk}/ombrixtool.svg.in ${CMAKE_BINARY_DIR}/packaging/${OMBRIX_ICON}.svg @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${OMBRIX_ICON}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${OMBRIX_ICON}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endforeach()

  install(FILES ${_pk}/60-ombrixtool.rules DESTINATION ${OMBRIX_UDEV_RULES_DIR})
  install(FILES ${_pk}/ombrix-cli.bash-completion RENAME ombrix-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

  # Manual pages from the programs' own --help, so they cannot drift.
  find_program(HELP2MAN help2man)
  find_program(GZIP gzip)
  if(HELP2MAN AND GZIP AND NOT CMAKE_CROSSCOMPILING)
    set(_ombrix_man_name_ombrix-cli "talk to DMX/RDM interfaces and the fixtures behind them")
    set(_ombrix_man_name_ombrix-sim "simulated Enttec DMX USB Pro widget with a line of RDM fixtures")
    set(_ombrix_man_pages)
    foreach(prog IN ITEMS ombrix-cli ombrix-sim)
      if(NOT TARGET ${prog})
        continue()
      endif()
      set(_page ${CMAKE_BINARY_DIR}/man/${prog}.1)
      add_custom_command(OUTPUT ${_page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                "--name=${_ombrix_man_name_${prog}}" --include=${_pk}/${prog}.h2m
                --output=${_page} $<TARGET_FILE:${prog}>
        COMMAND ${GZIP} -9nf ${_page}
        DEPENDS ${prog} ${_pk}/${prog}.h2m
        COMMENT "Manual page of ${prog}" VERBATIM)
      list(APPEND _ombrix_man_pages ${_page}.gz)
    endforeach()
    add_custom_target(ombrix_man_pages ALL DEPENDS ${_ombrix_man_pages})
    install(FILES ${_ombrix_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()
