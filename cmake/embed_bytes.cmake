# Turns one file into a C++ source holding its bytes:
#   cmake -DIN=file -DOUT=file.cc -DNAMESPACE=ns -DNAME=kName -P embed_bytes.cmake
# defines ns::kName (unsigned char array) and ns::kNameSize.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.tmp "// Generated at build time; do not edit.\n#include <cstddef>\n\nnamespace ${NAMESPACE} {\n"
  "extern const unsigned char ${NAME}[] = {${bytes}0};\nextern const size_t ${NAME}Size = ${size};\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
