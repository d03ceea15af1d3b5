# Strict warnings for our own sources only: JUCE's headers warn under GCC 12, and its module
# sources are compiled inside the same targets, so the flags go on our files, not the target.
function(qm_warnings target)
    get_target_property(sources ${target} SOURCES)
    foreach(src IN LISTS sources)
        if(src MATCHES "^${CMAKE_SOURCE_DIR}/(source|framework|automix|tests|tools|bench|mono)/")
            set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS -Wall -Wextra)
        endif()
    endforeach()
endfunction()
