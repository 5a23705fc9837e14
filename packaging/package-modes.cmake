# Run by CPack on the staged files, before they are packed: every folder of
# the package is 0755, as Debian wants, whatever the umask of whoever builds
# it (CPack makes the folders as the umask says).
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(dirs "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND dirs "${entry}")
  endif()
endforeach()
if(dirs)
  file(CHMOD ${dirs} DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
