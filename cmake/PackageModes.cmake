# Run by cpack on its staging directory, before it writes the .deb, so that
# the package holds the same modes whatever the umask of whoever builds it.

# mkdir masks CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS with the umask, and
# the package takes each directory's mode from the staging tree.
file(GLOB_RECURSE _entries LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(_entry IN LISTS _entries)
    if(IS_DIRECTORY ${_entry} AND NOT IS_SYMLINK ${_entry})
        file(CHMOD ${_entry} DIRECTORY_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
    endif()
endforeach()

# cpack writes the package's members (debian-binary, control.tar, data.tar)
# into this directory with the umask's modes and has no setting for them; the
# directory's default ACL, which takes the umask's place, makes them 0644.
# Without setfacl, or on a file system without ACLs, the package is still
# good, only not the same bytes under another umask.
find_program(_setfacl setfacl)
if(NOT _setfacl)
    message(WARNING "The package's members take the umask's modes: no setfacl (Debian's acl)")
    return()
endif()
execute_process(
    COMMAND ${_setfacl} --default --modify u::rwx,g::rx,o::rx ${CPACK_TEMPORARY_DIRECTORY}
    RESULT_VARIABLE _status ERROR_VARIABLE _error)
if(NOT _status EQUAL 0)
    message(WARNING "The package's members take the umask's modes: ${_error}")
endif()
