# Compile through ccache when it is installed; paths are rewritten relative to the parent of
# the source tree so that separate checkouts share the cache. The sanitizer builds carry debug
# information, which ccache would otherwise key on the build folder; a cached object may then
# name another checkout's folder in its debug information, which only a debugger sees.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    get_filename_component(VELMAR_CCACHE_BASE ${CMAKE_SOURCE_DIR}/.. ABSOLUTE)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${VELMAR_CCACHE_BASE} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
