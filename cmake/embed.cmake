# Turns a text file of assets/ into a C++ source defining `const char <symbol>[]` in a
# namespace, so the executable carries it and it cannot go missing at run time.
function(twk_embed_text input output namespace symbol)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
                -DNAMESPACE=${namespace} -DSYMBOL=${symbol}
                -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_run.cmake
        DEPENDS ${input} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_run.cmake
        VERBATIM)
endfunction()
