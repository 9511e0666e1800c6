# macOS arm64 (Apple silicon), through zig.
set(_macos_processor arm64)
# 11.0, the first macOS for Apple silicon: zig's own default minimum is newer.
set(_macos_target aarch64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake)
