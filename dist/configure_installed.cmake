# Run at install time (install(SCRIPT)): the menu entry and the manual pages name the
# folders they were installed into, which are known only now (`cmake --install --prefix`
# may differ from the prefix the build was configured with). DESTDIR, as CPack uses it,
# is where the files go, not a folder the installed program ever sees. The compressed
# files (manual pages, changelog) are made here too, without a time stamp in the gzip
# header (-n), as Debian's policy asks, so a package is the same each time it is built.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(root "$ENV{DESTDIR}${prefix}")
set(TESVANO_EXEC "${prefix}/@CMAKE_INSTALL_BINDIR@/tesvano")
if(TESVANO_EXEC MATCHES " ")
  # The entry's command line splits at blanks unless the program's path is quoted.
  set(TESVANO_EXEC "\"${TESVANO_EXEC}\"")
endif()
set(TESVANO_DATA_DIR "${prefix}/@CMAKE_INSTALL_DATADIR@/tesvano")
set(dist "@CMAKE_CURRENT_SOURCE_DIR@")

# Staged in a folder of this install's own, removed at the end, so installs into several
# prefixes at once do not meet; file(INSTALL) adds DESTDIR and the manifest.
string(MD5 key "${root}")
set(work "@CMAKE_CURRENT_BINARY_DIR@/installed/${key}")

configure_file("${dist}/tesvano.desktop.in" "${work}/tesvano.desktop" @ONLY)
file(INSTALL DESTINATION "${prefix}/@CMAKE_INSTALL_DATADIR@/applications"
  TYPE FILE FILES "${work}/tesvano.desktop")

foreach(page "tesvano.1.in:man1" "tesvano.zh_CN.1.in:zh_CN/man1")
  string(REPLACE ":" ";" parts "${page}")
  list(GET parts 0 source)
  list(GET parts 1 folder)
  configure_file("${dist}/${source}" "${work}/${folder}/tesvano.1" @ONLY)
  execute_process(COMMAND gzip -9nf "${work}/${folder}/tesvano.1" COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL DESTINATION "${prefix}/@CMAKE_INSTALL_MANDIR@/${folder}"
    TYPE FILE FILES "${work}/${folder}/tesvano.1.gz")
endforeach()

configure_file("${dist}/changelog" "${work}/changelog" COPYONLY)
execute_process(COMMAND gzip -9nf "${work}/changelog" COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL DESTINATION "${prefix}/@CMAKE_INSTALL_DOCDIR@"
  TYPE FILE FILES "${work}/changelog.gz" "${dist}/copyright")
file(REMOVE_RECURSE "${work}")
