# VELMAR_SANITIZE=address,undefined or thread builds everything instrumented.
set(VELMAR_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(VELMAR_SANITIZE)
    add_compile_options(-fsanitize=${VELMAR_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${VELMAR_SANITIZE})
endif()
if(VELMAR_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
