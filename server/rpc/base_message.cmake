# Included from server/rpc/CMakeLists.txt. The record and its field list live in the header.
add_library(morvella_base_message INTERFACE)
target_link_libraries(morvella_base_message INTERFACE morvella_json)
