# macOS arm64 (Apple silicon), through zig.
set(_macos_processor arm64)
set(_macos_target aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake)
