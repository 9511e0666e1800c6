# macOS x86-64 (Intel), through zig.
set(_macos_processor x86_64)
# 10.15, the oldest macOS that VS Code 1.82 runs on: zig's own default minimum is newer.
set(_macos_target x86_64-macos.10.15)
include(${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake)
