# Every install rule of quib: the player, its manual page and the MIDI
# patch index that data/ builds, with the Allegro configuration naming it. The
# Debian package (debian/, built by scripts/check_package.sh or
# dpkg-buildpackage) installs the same files under /usr.
include(GNUInstallDirs)

install(TARGETS quib RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The installed player finds share/quib/allegro.cfg from its own place, so
# that an install under another prefix than the configured one still works.
file(RELATIVE_PATH quib_data_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/quib)
target_compile_definitions(quib_platform PRIVATE
    QUIB_DATA_FROM_BIN="${quib_data_from_bin}")

# The manual page, compressed as man-db and Debian expect (-n: no name or
# time stamp, so every build gives the same bytes).
set(quib_man ${CMAKE_BINARY_DIR}/man/quib.1.gz)
add_custom_command(
    OUTPUT ${quib_man}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/docs/quib.1 ${quib_man}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/quib.1
    COMMENT "Compressing the manual page"
    VERBATIM)
add_custom_target(manpage ALL DEPENDS ${quib_man})
install(FILES ${quib_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The patch index's links to the patch files are installed as links. The
# installed allegro.cfg names the index by the prefix of the install itself
# (cmake --install --prefix may differ from the configured one), so it is
# written at install time; DESTDIR is left out of the path, as the files
# are used where the package puts them.
if(TARGET digmid_index)
    set(quib_datadir ${CMAKE_INSTALL_DATADIR}/quib)
    set(quib_cfg_in ${PROJECT_SOURCE_DIR}/data/allegro.cfg.in)
    set(installed_cfg ${CMAKE_BINARY_DIR}/data/installed/allegro.cfg)
    install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/digmid DESTINATION ${quib_datadir}
            MESSAGE_NEVER)
    install(CODE "
        set(index \"${quib_datadir}/digmid/default.cfg\")
        if(NOT IS_ABSOLUTE \"\${index}\")
            set(index \"\${CMAKE_INSTALL_PREFIX}/\${index}\")
        endif()
        configure_file(\"${quib_cfg_in}\" \"${installed_cfg}\" @ONLY)
    ")
    install(FILES ${installed_cfg} DESTINATION ${quib_datadir})
endif()
