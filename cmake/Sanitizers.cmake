# VELMAR_SANITIZE=address,undefined or thread builds everything instrumented.
set(VELMAR_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(VELMAR_SANITIZE)
    # -O1 with line tables: a report still names file and line, and the builds, most of CI's time,
    # compile about a third faster than at -O2 with full debug information.
    add_compile_options(-fsanitize=${VELMAR_SANITIZE} -fno-omit-frame-pointer -O1 -g1)
    add_link_options(-fsanitize=${VELMAR_SANITIZE})
endif()
if(VELMAR_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# JUCE's module sources are most of a sanitizer build's time: each is one large file compiled
# again for every target that carries JUCE. They keep ASan or TSan, since our buffers pass through
# them and TSan has to see every access, but not UBSan, which checks JUCE rather than us and took
# minutes per file. Called once every directory that compiles JUCE is known.
function(qm_sanitize_juce_lightly)
    if(NOT VELMAR_SANITIZE MATCHES "undefined")
        return()
    endif()
    get_target_property(modules_path juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    file(GLOB juce_units ${modules_path}/juce_*/juce_*.cpp ${modules_path}/juce_*/juce_*.c)
    set_source_files_properties(${juce_units} DIRECTORY ${ARGN} PROPERTIES COMPILE_OPTIONS -fno-sanitize=undefined)
endfunction()
