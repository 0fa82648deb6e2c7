# Fails when one of the tool's layers, other than the one that is allowed, calls into FFmpeg.
# The include path cannot hold them apart: Debian installs FFmpeg's headers in the compiler's
# own search path, so any layer can include them, and the tool links FFmpeg all the same. What a
# static library leaves undefined is what it calls.
#
#   cmake -DNM=<nm> "-DLIBRARIES=<a.a;b.a;...>" -P CheckLayerImports.cmake

foreach(library IN LISTS LIBRARIES)
    execute_process(COMMAND "${NM}" --undefined-only "${library}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} cannot read ${library}")
    endif()
    # FFmpeg's C functions: av_*, avformat_*, avcodec_*, avio_*, avutil_*, swr_*, sws_*.
    string(REGEX MATCHALL "U (av[a-z]*|swr|sws)_[A-Za-z0-9_]+" calls "${symbols}")
    if(calls)
        list(REMOVE_DUPLICATES calls)
        list(TRANSFORM calls REPLACE "^U " "")
        get_filename_component(name "${library}" NAME)
        message(FATAL_ERROR "${name} calls into FFmpeg: ${calls}")
    endif()
endforeach()
list(LENGTH LIBRARIES count)
message(STATUS "${count} layers call nothing of FFmpeg")
