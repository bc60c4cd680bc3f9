# Turns a PEM bundle into a C++ source holding its bytes.
# Usage: cmake -DINPUT=<pem> -DOUTPUT=<cpp> -P embed_ca.cmake
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "root certificate bundle not found: ${INPUT}")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "root certificate bundle is empty: ${INPUT}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n"
"#include <cstddef>\n"
"namespace terranox_desktop_lib::http::generated {\n"
"extern const unsigned char kRootCertificates[];\n"
"extern const std::size_t kRootCertificatesSize;\n"
"const unsigned char kRootCertificates[] = {${bytes}};\n"
"const std::size_t kRootCertificatesSize = ${size};\n"
"}  // namespace terranox_desktop_lib::http::generated\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
