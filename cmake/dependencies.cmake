# System libraries, all from Debian packages installed by scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
# The Secret Service keyring; linked only into src/platform/keyring.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# TLS for the fake AI endpoint of the tests.
pkg_check_modules(LIBSSL REQUIRED IMPORTED_TARGET libssl)
# Office documents: ZIP archives read from memory, and their XML parts.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
# The window toolkit and the web view; linked only into the desktop program.
pkg_check_modules(DESKTOP REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

add_library(quillet_deps INTERFACE)
target_link_libraries(quillet_deps INTERFACE
    nlohmann_json::nlohmann_json PkgConfig::SQLITE3 PkgConfig::ICU PkgConfig::OPENSSL
    PkgConfig::RE2 PkgConfig::FMT PkgConfig::PCRE2 PkgConfig::BROTLI PkgConfig::CURL
    PkgConfig::LIBZIP PkgConfig::EXPAT
    Threads::Threads)
# Standalone Asio, header only.
target_compile_definitions(quillet_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
