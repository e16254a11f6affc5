# Every outside library is found once here and used through these targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
  xcb xcb-xfixes xcb-randr xcb-keysyms xcb-icccm xcb-ewmh xcb-shm)
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
# fmt's compiled part as a static library of ours (see cmake/fmt.cpp); its
# headers still come from the package.
add_library(quor_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt.cpp)
target_include_directories(quor_fmt SYSTEM PUBLIC ${FMT_INCLUDE_DIRS})
target_compile_definitions(quor_fmt PUBLIC ${FMT_CFLAGS_OTHER})
pkg_check_modules(NLOHMANN_JSON REQUIRED IMPORTED_TARGET nlohmann_json)

# stb as Debian's shared library, so that its fixes reach us without a rebuild.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# giflib and QOI (a header only) ship no pkg-config file on Debian 12.
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)
add_library(quor_gif INTERFACE)
target_include_directories(quor_gif INTERFACE ${GIF_INCLUDE_DIR})
target_link_libraries(quor_gif INTERFACE ${GIF_LIBRARY})
find_path(QOI_INCLUDE_DIR qoi.h REQUIRED)

# Test helper libraries may link GTest even when no test is built.
find_package(GTest REQUIRED)
if(QUOR_BENCH)
  find_package(benchmark REQUIRED)
endif()
