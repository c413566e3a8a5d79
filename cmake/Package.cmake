# The Debian package (`./package`, or cpack in a build tree): what `cmake --install` puts in
# place, under /usr, with Depends worked out from the libraries the executables link.
set(KV_PACKAGE_MAINTAINER "Korvanelith developers <korvanelith@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvanelith)
set(CPACK_PACKAGE_VENDOR Korvanelith)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${KV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "quiz and testing program for schools")
# One line of the long description per line here, as Debian shows them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Korvanelith is a desktop quiz and testing program for schools, with a
Russian user interface. A teacher keeps a question bank, a tree of subjects
and sections with multiple-choice questions, and decides how pupils use it:
as a timed control work over the ticked sections, with a countdown and a
percentage, or as a fifteen-question prize-ladder game over one section,
with an animated companion and a grade from 2 to 5. The teacher's editor is
behind F12 and a password.

A results journal records every sitting in a SQLite file or on the
school's PostgreSQL server; korvanelith-journal fills in the classes,
exports the results as CSV and sends results that had to wait.

korvanelith-bank turns a bank into JSON and back for administrators. Two
sample banks come with the package: korvanelith --sample game (or control)
tries one at once.]=])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time rather than linked: Qt's window system plugins, its Russian translation
# and the fonts the windows are laid out in.
# libpq, the journal's PostgreSQL client, is opened when the journal first connects.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-liberation, fonts-dejavu-core, libqt6sql6-sqlite, libpq5")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
