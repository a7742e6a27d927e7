# Script mode: writes one resource file as a C++ byte array with its type and name.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -DTYPE=type -DNAME=name -P EmbedResource.cmake
# A NUL byte follows the data (not counted in its size), so text resources can be used as
# C strings.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Keep lines short so compilers and editors handle large images comfortably.
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include \"platform/Resource.h\"

namespace {
const unsigned char kData[] = {
${bytes}0x00};
} // namespace

extern const CBuiltInResource ${SYMBOL};
const CBuiltInResource ${SYMBOL} = {\"${TYPE}\", \"${NAME}\", kData, ${size}};
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
