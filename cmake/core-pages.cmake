# Brotli: the stored pages are decompressed by pages.cpp; tests compress fixtures with the encoder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANE_BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
target_link_libraries(orvane_core PUBLIC PkgConfig::ORVANE_BROTLI)
