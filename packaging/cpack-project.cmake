# Read by cpack for each generator: the .deb alone carries Debian's changelog and lintian's
# overrides, from the tree that CMakeLists.txt prepares in the build's debian/, under /usr.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALLED_DIRECTORIES "${CPACK_MORVELLA_DEBIAN_TREE};usr")
endif()
