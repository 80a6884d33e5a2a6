# The program's name on a Linux desktop and its Debian package.

# Names the desktop entry, the icon and the AppStream component, and the
# program tells the desktop shell about it. It is the reverse of the reserved
# domain vantorel.example, which the program's web pages already use and which
# no one can own.
set(VANTOREL_APP_ID example.vantorel.Vantorel)

# `cmake --build <dir> --target package` makes vantorel_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR "Tavro")
set(CPACK_PACKAGE_CONTACT "Vantorel developers <developers@vantorel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "In the game, three pieces of equipment of one quality merge into a new\n\
piece. Vantorel tells you how likely the merge is to give a stat you like\n\
and the type you want.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# dpkg-shlibdeps reads the libraries the program links and names their packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# `--target package_source` packs the sources without builds or history.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.cache/" "/build[^/]*/")

include(CPack)
