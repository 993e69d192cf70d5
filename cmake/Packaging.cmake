# Debian packages made by CPack from the install components (./run package,
# which configures a build with the prefix /usr for it):
#   libquenwick2     the shared library (SONAME libquenwick.so.2) and the
#                    reach-out window helper
#   libquenwick-dev  the headers, the link name, the CMake and pkg-config files
#   qwserver         the server, its man page, a hardened systemd unit running
#                    it as its own user, and its options under /etc/qwserver
# Dependencies on shared libraries come from dpkg-shlibdeps; the version is the
# project's.
include(GNUInstallDirs)

set(QW_PACKAGE_MAINTAINER "Quenwick developers <quenwick@example.invalid>")
set(QW_PACKAGE_FILES ${PROJECT_BINARY_DIR}/packaging)

# Every package carries its copyright file and a changelog, as Debian asks.
string(TIMESTAMP QW_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
function(qw_package_docs component package)
  set(folder ${QW_PACKAGE_FILES}/${package})
  file(MAKE_DIRECTORY ${folder})
  file(WRITE ${folder}/changelog.Debian
       "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}.\n\n"
       " -- ${QW_PACKAGE_MAINTAINER}  ${QW_PACKAGE_DATE}\n")
  add_custom_command(OUTPUT ${folder}/changelog.Debian.gz
    COMMAND gzip -9nf -k ${folder}/changelog.Debian
    DEPENDS ${folder}/changelog.Debian VERBATIM)
  add_custom_target(qw_package_docs_${component} ALL DEPENDS ${folder}/changelog.Debian.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${folder}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endfunction()
qw_package_docs(runtime libquenwick2)
qw_package_docs(development libquenwick-dev)

if(TARGET qwserver)
  qw_package_docs(server qwserver)
  configure_file(${PROJECT_SOURCE_DIR}/docs/qwserver.8 ${QW_PACKAGE_FILES}/qwserver.8 @ONLY)
  add_custom_command(OUTPUT ${QW_PACKAGE_FILES}/qwserver.8.gz
    COMMAND gzip -9nf -k ${QW_PACKAGE_FILES}/qwserver.8
    DEPENDS ${QW_PACKAGE_FILES}/qwserver.8 VERBATIM)
  add_custom_target(qw_package_manual ALL DEPENDS ${QW_PACKAGE_FILES}/qwserver.8.gz)
  install(FILES ${QW_PACKAGE_FILES}/qwserver.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT server)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/qwserver.service DESTINATION /lib/systemd/system COMPONENT server)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/qwserver.conf DESTINATION /etc/qwserver COMPONENT server)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET qwserver)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_PACKAGE_NAME quenwick)
set(CPACK_PACKAGE_VENDOR "Quenwick")
set(CPACK_PACKAGE_CONTACT "${QW_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QW_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.invalid/quenwick")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquenwick2)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The linker cache is refreshed by dpkg's ldconfig trigger, as Debian policy
# asks, instead of CPack's scripts that call ldconfig themselves.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/libquenwick2/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/libquenwick2/postrm
  ${PROJECT_SOURCE_DIR}/packaging/debian/libquenwick2/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "usage-analytics client library for desktop applications
Quenwick lets a desktop application report its starts and stops, sessions,
named events and caught exceptions to an analytics server, describes the
machine, and shows server-sent pages in a small window. This package holds
the shared library and the reach-out window helper.")
# The library's exact version for the development package (same source).
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquenwick-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libquenwick2 (= ${PROJECT_VERSION}-1)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "usage-analytics client library (development files)
The headers of Quenwick's C++ facade and C interface, the link name, the CMake
package (find_package(Quenwick)) and the pkg-config file (quenwick).")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME qwserver)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Quenwick analytics server
The server that installations of products using the Quenwick library
register with and sync to, with its administration command. The service runs
as its own system user, hardened by its systemd unit; its data lives in
/var/lib/qwserver and its options in /etc/qwserver/qwserver.conf.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/qwserver/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/qwserver/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/qwserver/postrm
  ${QW_PACKAGE_FILES}/conffiles)
file(WRITE ${QW_PACKAGE_FILES}/conffiles "/etc/qwserver/qwserver.conf\n")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
