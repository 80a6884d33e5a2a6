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
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Vantorel developers <developers@vantorel.example>")
# Debian's synopsis: under 80 characters, no leading article, no full stop.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines under 80 characters; an empty line separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
    "In the game, three pieces of equipment of one quality merge into a new\n\
piece. Vantorel tells you, as a whole percentage rounded down, how likely\n\
the merge is to give a stat you like and the type you want.\n\
\n\
Its Help menu looks for a newer version on the author's web page, only when\n\
asked to, and shows the author's announcement of the programs to come.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A helper for a game, not a game: Debian keeps "games" for what installs in
# /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The same directory modes whatever the umask of whoever builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# dpkg-shlibdeps reads the libraries the program links and names their packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# `--target package_source` packs the sources without builds or history.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.cache/" "/build[^/]*/")

include(CPack)
