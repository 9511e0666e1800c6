# What the tests link for this target: GoogleTest as built for it by
# scripts/build-test-frameworks.sh, and nlohmann_json's headers copied beside it; never the
# host's libraries or include directory.
get_filename_component(_morvella_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${_morvella_root}/build/frameworks/${MORVELLA_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
