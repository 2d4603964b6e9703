# One warning set for every target of ours; -Werror when TWK_WERROR is on (CI).
function(twk_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wswitch-enum)
    if(TWK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
