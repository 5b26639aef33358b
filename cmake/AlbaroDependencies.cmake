# Every library of the stack, found once for all folders. Each layer links
# what it uses; nothing above platform/ links these directly, except Qt in widget code.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg PrintSupport Test)
# Qt's test library puts the test's source and build folders into compile definitions (for
# QFINDTESTDATA, which no test uses): absolute paths that keep ccache from sharing objects
# between checkouts.
set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
find_package(pugixml REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(exiv2 REQUIRED)
find_package(OpenJPEG REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBBURN REQUIRED IMPORTED_TARGET libburn-1)
pkg_check_modules(LIBISOFS REQUIRED IMPORTED_TARGET libisofs-1)
pkg_check_modules(LIBGPHOTO2 REQUIRED IMPORTED_TARGET libgphoto2)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBACL REQUIRED IMPORTED_TARGET libacl)
# Colour management: pictures with a colour profile go to the lab in sRGB.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
if(ALBARO_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ALBARO_BENCH)
  find_package(benchmark REQUIRED)
endif()
set(CMAKE_AUTOMOC OFF)
# cpp-httplib for the local lab server (built with OpenSSL, zlib and brotli).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
