# The program's name on a Linux desktop and its Debian package.

# Names the desktop entry, the icon and the AppStream component, and the
# program tells the desktop shell about it. It is the reverse of the reserved
# domain vantorel.example, which the program's web pages already use and which
# no one can own.
set(VANTOREL_APP_ID example.vantorel.Vantorel)

# The time that the package's files and archives carry, as Debian's tools
# take it: SOURCE_DATE_EPOCH where the builder sets it, or else the date of
# the newest entry of the Debian changelog (as dpkg-parsechangelog reads it),
# so that a plain build gives the same bytes too.
function(_vantorel_changelog_time changelog out)
    file(STRINGS ${changelog} trailer REGEX "^ -- " LIMIT_COUNT 1)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    if(NOT trailer MATCHES
       "  [A-Za-z]+, 0?([0-9]+) ([A-Za-z]+) ([0-9]+) 0?([0-9]+):0?([0-9]+):0?([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
        message(FATAL_ERROR "${changelog}: cannot read the date of \"${trailer}\"")
    endif()
    set(day ${CMAKE_MATCH_1})
    list(FIND months ${CMAKE_MATCH_2} month)
    set(year ${CMAKE_MATCH_3})
    math(EXPR clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
    math(EXPR offset "${CMAKE_MATCH_7}(1${CMAKE_MATCH_8} * 3600 - 360000 + 1${CMAKE_MATCH_9} * 60 - 6000)")
    if(month LESS 0)
        message(FATAL_ERROR "${changelog}: no month in \"${trailer}\"")
    endif()
    # Days since 1970-01-01 of a Gregorian date, counted from March so that
    # the leap day ends a year.
    math(EXPR month "${month} + 1")
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month "${month} + 9")
    else()
        math(EXPR month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
    math(EXPR days "${era} * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year} - 719468")
    math(EXPR time "${days} * 86400 + ${clock} - ${offset}")
    set(${out} ${time} PARENT_SCOPE)
endfunction()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(VANTOREL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    _vantorel_changelog_time(${PROJECT_SOURCE_DIR}/desktop/debian/changelog VANTOREL_SOURCE_DATE_EPOCH)
endif()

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
# CPack stamps the package with SOURCE_DATE_EPOCH from its environment, which a
# plain `--target package` leaves unset: cpack takes the one worked out above.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} @VANTOREL_SOURCE_DATE_EPOCH@)
endif()
]] @ONLY)
# The modes CPack writes into the package otherwise follow the builder's umask.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageModes.cmake)

# `--target package_source` packs the sources without builds or history.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.cache/" "/build[^/]*/")

include(CPack)
