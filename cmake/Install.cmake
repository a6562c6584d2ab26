# What "cmake --install" puts in place, and so what the Debian package of
# cmake/Package.cmake holds: both programs, with "parcelor" a symbolic link
# to "Parcelor" (and its manual page likewise, for "man parcelor"), their
# manual pages, their bash completion, and the copyright file and changelog
# that Debian asks of every package.
#
# The manual pages and the changelog are installed compressed, as Debian
# policy asks; "gzip -9n" leaves out the name and time, so that a rebuild
# gives the same bytes. gzip is part of every Debian system.

find_program(PARCELOR_GZIP gzip REQUIRED)
set(PARCELOR_PACKAGE_MAINTAINER "Parcelor developers <parcelor@example.org>"
  CACHE STRING "The maintainer named by the Debian package and its changelog")

# Compresses source into ${CMAKE_BINARY_DIR}/install/name.gz and adds that
# file to the list compressedFiles.
function(parcelor_compress source name)
  set(copy ${CMAKE_BINARY_DIR}/install/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${PARCELOR_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  set(compressedFiles ${compressedFiles} ${copy}.gz PARENT_SCOPE)
endfunction()

set(compressedFiles)
parcelor_compress(${CMAKE_SOURCE_DIR}/doc/Parcelor.1 Parcelor.1)
parcelor_compress(${CMAKE_SOURCE_DIR}/doc/listattr.1 listattr.1)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in
  ${CMAKE_BINARY_DIR}/generated/changelog @ONLY)
parcelor_compress(${CMAKE_BINARY_DIR}/generated/changelog changelog)
add_custom_target(compressed_files ALL DEPENDS ${compressedFiles})

include(GNUInstallDirs)
install(TARGETS Parcelor listattr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/install/Parcelor.1.gz ${CMAKE_BINARY_DIR}/install/listattr.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${CMAKE_BINARY_DIR}/install/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/parcelor)

# The lowercase name, as a relative symbolic link beside each file, made in
# the build tree and installed as a link.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK Parcelor ${CMAKE_BINARY_DIR}/install/parcelor SYMBOLIC)
file(CREATE_LINK Parcelor.1.gz ${CMAKE_BINARY_DIR}/install/parcelor.1.gz SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/parcelor DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/install/parcelor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads the file named after the command on first use.
set(PARCELOR_COMPLETION_DIR ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/completion/Parcelor.bash DESTINATION ${PARCELOR_COMPLETION_DIR}
  RENAME Parcelor)
install(FILES ${CMAKE_SOURCE_DIR}/completion/listattr.bash DESTINATION ${PARCELOR_COMPLETION_DIR}
  RENAME listattr)
file(CREATE_LINK Parcelor ${CMAKE_BINARY_DIR}/install/parcelor-completion SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/parcelor-completion DESTINATION ${PARCELOR_COMPLETION_DIR}
  RENAME parcelor)
