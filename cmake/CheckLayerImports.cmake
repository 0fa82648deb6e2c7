# Fails when one of the tool's layers calls into FFmpeg's demuxers or codecs (libavformat,
# libavcodec), which only media/ may. The include path cannot hold them apart: Debian installs
# FFmpeg's headers in the compiler's own search path, so any layer can include them, and the
# tool links FFmpeg all the same. What a static library leaves undefined is what it calls; what
# a shared library defines is what it offers. libavutil's utilities are FFmpeg's too, but read
# no media: a layer may use them.
#
#   cmake -DNM=<nm> "-DLIBRARIES=<a.a;b.a;...>" "-DREFUSED=<libavformat.so;...>"
#         -P CheckLayerImports.cmake

cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
set(refused_symbols "")
foreach(shared IN LISTS REFUSED)
    execute_process(COMMAND "${NM}" --dynamic --defined-only "${shared}"
                    OUTPUT_VARIABLE defined RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} cannot read ${shared}")
    endif()
    string(REGEX MATCHALL "[TDRB] [A-Za-z_][A-Za-z0-9_]*" entries "${defined}")
    list(TRANSFORM entries REPLACE "^[TDRB] " "")
    list(APPEND refused_symbols ${entries})
endforeach()
list(LENGTH refused_symbols offered)
if(offered EQUAL 0)
    message(FATAL_ERROR "no symbols read from ${REFUSED}")
endif()

foreach(library IN LISTS LIBRARIES)
    execute_process(COMMAND "${NM}" --undefined-only "${library}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} cannot read ${library}")
    endif()
    string(REGEX MATCHALL "U [A-Za-z_][A-Za-z0-9_]*" undefined "${symbols}")
    list(TRANSFORM undefined REPLACE "^U " "")
    set(calls ${undefined})
    list(FILTER calls INCLUDE REGEX "^av")  # FFmpeg's C functions all start so
    set(found "")
    foreach(call IN LISTS calls)
        if(call IN_LIST refused_symbols)
            list(APPEND found ${call})
        endif()
    endforeach()
    if(found)
        list(REMOVE_DUPLICATES found)
        get_filename_component(name "${library}" NAME)
        message(FATAL_ERROR "${name} calls into FFmpeg's demuxers or codecs: ${found}")
    endif()
endforeach()
list(LENGTH LIBRARIES count)
message(STATUS "${count} layers call nothing of FFmpeg's demuxers or codecs (${offered} symbols)")
