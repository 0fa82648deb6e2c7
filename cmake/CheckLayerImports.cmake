# SPDX-License-Identifier: Apache-2.0
# Fails when one of the tool's layers (or a program) calls into what REFUSED offers: FFmpeg's
# demuxers or codecs (libavformat, libavcodec), which only media/ may, or, for the tool's own
# program, which only starts the parser program, anything of FFmpeg's. The include path cannot
# hold them apart: Debian installs FFmpeg's headers in the compiler's own search path, so any
# layer can include them. What a static library or a program leaves undefined is what it calls;
# what a shared library defines is what it offers. libavutil's utilities are FFmpeg's too, but
# read no media: a layer may use them.
#
#   cmake -DNM=<nm> "-DLIBRARIES=<a.a;b.a;...>" "-DREFUSED=<libavformat.so;...>"
#         -P CheckLayerImports.cmake

cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)

# The names nm lists for |file| with |flags| whose type letter is one of |types|, into |out|.
function(symbols out file types)
    execute_process(COMMAND "${NM}" ${ARGN} "${file}" OUTPUT_VARIABLE listed
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} cannot read ${file}")
    endif()
    string(REGEX MATCHALL "[${types}] [A-Za-z_][A-Za-z0-9_]*" names "${listed}")
    list(TRANSFORM names REPLACE "^[${types}] " "")
    set(${out} ${names} PARENT_SCOPE)
endfunction()

set(refused_symbols "")
foreach(shared IN LISTS REFUSED)
    symbols(entries "${shared}" TDRB --dynamic --defined-only)
    list(APPEND refused_symbols ${entries})
endforeach()
list(LENGTH refused_symbols offered)
if(offered EQUAL 0)
    message(FATAL_ERROR "no symbols read from ${REFUSED}")
endif()

foreach(library IN LISTS LIBRARIES)
    symbols(calls "${library}" U --undefined-only)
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
        message(FATAL_ERROR "${name} calls into FFmpeg: ${found}")
    endif()
endforeach()
list(LENGTH LIBRARIES count)
message(STATUS "${count} layers or programs call none of ${offered} symbols of FFmpeg's")
