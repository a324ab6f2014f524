# Writes OUT, a C++ source that holds each of FILES (paths relative to ROOT,
# separated by ';' or '|') as a NUL-terminated char array and its length in
# bytes. The array name is the path with every character that is not a letter
# or digit turned into '_': src/shaders/kz9.vert -> src_shaders_kz9_vert.
string(REPLACE "|" ";" files "${FILES}")
set(text "// Generated from the files named below; edit those, not this.\n#include <cstddef>\n\n")
foreach(rel ${files})
  file(READ "${ROOT}/${rel}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR bytes "${hex_len} / 2")
  string(MAKE_C_IDENTIFIER "${rel}" name)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " body "${body}")
  string(APPEND text "// ${rel}\nextern const char ${name}[];\nextern const size_t ${name}_len;\n")
  string(APPEND text "const char ${name}[] = {\n    ${body}0x00};\nconst size_t ${name}_len = ${bytes};\n\n")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
