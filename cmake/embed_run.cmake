# Script half of twk_embed_text: writes the bytes of INPUT as a char array.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# The source is named without its folder, so the output is the same in every checkout.
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}
    "// Generated from ${name}; do not edit.\nnamespace ${NAMESPACE} {\n"
    "extern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] = {${bytes} 0x00};\n}\n")
