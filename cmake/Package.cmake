# The Debian package made by "cpack -G DEB" in the build directory: what
# "cmake --install" puts in place (cmake/Install.cmake), under /usr, with the
# binaries stripped.
# dpkg-shlibdeps (from dpkg-dev) reads the binary to find the libraries it
# really needs, so Depends lists those and nothing else.
set(CPACK_PACKAGE_NAME "parcelor")
set(CPACK_PACKAGE_VENDOR "Parcelor developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "split a mailbox into one e-mail file per message, with mail attributes")
set(CPACK_PACKAGE_DESCRIPTION "Parcelor turns one Unix mailbox, or one file of saved news\n\
articles, into separate e-mail files, one per message, with CR LF line\n\
ends, named after the sender and date, and tagged with typed mail\n\
attributes stored as user extended attributes. Nothing is ever\n\
overwritten. listattr shows those attributes again, as text or as JSON.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_PACKAGE_NAME "parcelor")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PARCELOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libarchive is loaded when an input needs it, so dpkg-shlibdeps does not see
# it: without it Parcelor reads plain mailboxes only.
if(PARCELOR_LIBARCHIVE_SONAME)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libarchive13")
endif()

include(CPack)
