# macOS x86-64 (Intel), through zig.
set(_macos_processor x86_64)
# 11.0, the oldest macOS that zig 0.11 has the system headers of (zig's own default minimum is
# newer); VS Code itself runs from 10.15.
set(_macos_target x86_64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake)
