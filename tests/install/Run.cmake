# SPDX-License-Identifier: Apache-2.0
# run(COMMAND...): runs a command from a -P script, shows what it printed, and ends the script
# with that output when it fails. The output stays in RUN_OUTPUT for the caller to check.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed:\n${out}")
    endif()
    message("${out}")
    set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()
