# One warning set for every target of ours; -Werror when TWK_WERROR is on (CI).
function(twk_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wswitch-enum)
    # Records give every field a default, so an aggregate initialiser that names only some of
    # them is the intended style, not a mistake.
    target_compile_options(${target} PRIVATE -Wno-missing-field-initializers)
    # g++ 12 at -O2/-O3 reports std::string concatenation inside libstdc++ as overlapping
    # memcpy (GCC bug 105329), a false positive that -Werror would turn into a failed build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(TWK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
