# The release key and tag line of the self-update, fixed at build time and compiled in: a build
# never reads them from its environment. The key is a public key; its private half never enters
# this repository. An empty key (the default) makes a build that can never install an update.
set(TWK_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Ed25519 public key of the release publisher, 64 hex digits (empty: no updates installed)")
set(TWK_UPDATE_TAG "tarnwick-update-1" CACHE STRING
    "First line of the signed release text: 17 printable ASCII characters")

string(LENGTH "${TWK_UPDATE_PUBLIC_KEY}" twk_key_length)
if(NOT twk_key_length EQUAL 0 AND
   (NOT twk_key_length EQUAL 64 OR NOT TWK_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$"))
    message(FATAL_ERROR "TWK_UPDATE_PUBLIC_KEY must be empty or 64 hexadecimal digits")
endif()
string(LENGTH "${TWK_UPDATE_TAG}" twk_tag_length)
if(NOT twk_tag_length EQUAL 17 OR NOT TWK_UPDATE_TAG MATCHES "^[ -~]+$")
    message(FATAL_ERROR "TWK_UPDATE_TAG must be 17 printable ASCII characters")
endif()

# The generated source spells the tag as a C++ string literal.
string(REPLACE "\\" "\\\\" TWK_UPDATE_TAG_LITERAL "${TWK_UPDATE_TAG}")
string(REPLACE "\"" "\\\"" TWK_UPDATE_TAG_LITERAL "${TWK_UPDATE_TAG_LITERAL}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/update_keys.cpp.in ${TWK_GENERATED}/update_keys.cpp @ONLY)
