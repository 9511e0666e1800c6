# macOS x86-64 (Intel), through zig.
set(_macos_processor x86_64)
set(_macos_target x86_64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake)
