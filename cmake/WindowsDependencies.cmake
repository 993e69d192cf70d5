# What the Windows build takes in place of the build machine's libraries:
# Debian has no mingw-w64 builds of pugixml, asio or googletest, so pugixml is
# compiled from its source (QW_PUGIXML_SOURCE_DIR, the src/ folder of pugixml's
# release, which ./run windows unpacks from Debian's source package), asio is
# used from Debian's header-only package, googletest is built from
# /usr/src/googletest by tests/CMakeLists.txt. zlib is libz-mingw-w64-dev's,
# linked statically.

# Windows 10 and later; the SDK headers keep min and max as functions.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 NOMINMAX UNICODE _UNICODE)

# libstdc++, libgcc and winpthread go inside each module, so that the DLL and
# the test programs need nothing but system DLLs.
add_link_options(-static-libgcc -static-libstdc++ -static)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

set(QW_PUGIXML_SOURCE_DIR "" CACHE PATH "pugixml's src/ folder (pugixml.hpp, pugiconfig.hpp, pugixml.cpp)")
if(NOT EXISTS "${QW_PUGIXML_SOURCE_DIR}/pugixml.cpp")
  message(FATAL_ERROR "The Windows build compiles pugixml from source: set QW_PUGIXML_SOURCE_DIR to its src/ "
                      "folder (./run windows unpacks it from Debian's pugixml source package)")
endif()
add_library(qw_pugixml STATIC ${QW_PUGIXML_SOURCE_DIR}/pugixml.cpp)
target_include_directories(qw_pugixml SYSTEM PUBLIC ${QW_PUGIXML_SOURCE_DIR})
add_library(pugixml::pugixml ALIAS qw_pugixml)

# asio's headers, and only them: the build machine's /usr/include must not
# stand in for the C library's headers of the target, so the build sees a
# folder of its own that links to asio alone.
if(NOT EXISTS /usr/include/asio.hpp)
  message(FATAL_ERROR "asio's headers are missing (Debian package libasio-dev)")
endif()
set(QW_ASIO_LINKS ${PROJECT_BINARY_DIR}/deps/asio-include)
file(MAKE_DIRECTORY ${QW_ASIO_LINKS})
file(CREATE_LINK /usr/include/asio.hpp ${QW_ASIO_LINKS}/asio.hpp SYMBOLIC)
file(CREATE_LINK /usr/include/asio ${QW_ASIO_LINKS}/asio SYMBOLIC)
set(ASIO_INCLUDE_DIR ${QW_ASIO_LINKS} CACHE PATH "asio's headers" FORCE)
# A system folder, as /usr/include is on Linux: asio's own warnings are not ours.
include_directories(SYSTEM ${QW_ASIO_LINKS})
