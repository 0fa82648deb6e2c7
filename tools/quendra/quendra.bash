# SPDX-License-Identifier: Apache-2.0
# bash completion for quendra: its commands, each command's options, and file names where a
# path goes (directories alone for --root); probe's formats and fields as the tool itself lists
# them. Installed as share/bash-completion/completions/quendra; it needs nothing but bash and
# the tool.

_quendra_paths() {
    # $1: -f for files and directories, -d for directories alone. One name per line, so names
    # with blanks stay whole.
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen "$1" -- "$2"))
}

_quendra_choices() {
    # What the tool offers for an option, as `quendra probe --format help` lists it: a name at
    # the start of each line, up to a blank line. $1 is the tool as the user typed it.
    local tool=$1 line
    shift
    "$tool" "$@" help 2>/dev/null | while IFS= read -r line; do
        [[ -z $line ]] && break
        printf '%s\n' "${line%% *}"
    done
}

_quendra() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="mime divx vc1 probe rcv sandbox help"
    COMPREPLY=()

    # The command is the first word that is not an option; --help and --version take no value.
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done

    local options values="" files="" dirs=""
    case $command in
        "")
            COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
            return
            ;;
        help)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "-h --help" -- "$cur"))
            elif ((COMP_CWORD == i + 1)); then
                COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            fi
            return 0
            ;;
        mime) options="-h --help" ;;
        divx)
            options="-h --help --property --root"
            values="--property" dirs="--root"
            ;;
        vc1)
            options="-h --help --struct-c --width --height --num-frames --from --timeout -o --output
                     --sync -q --quiet"
            values="--struct-c --width --height --num-frames --timeout" files="--from -o --output"
            ;;
        probe)
            options="-h --help --format --json --fields --refused -j --jobs --timeout -L --follow
                     -v --verbose --property --root"
            values="-j --jobs --timeout --property" dirs="--root"
            case $prev in
                --format)
                    COMPREPLY=($(compgen -W "$(_quendra_choices "${COMP_WORDS[0]}" probe --format)" \
                        -- "$cur"))
                    return 0
                    ;;
                --fields)
                    # Names with commas between them: the one after the last comma is completed.
                    local chosen=${cur%"${cur##*,}"}
                    COMPREPLY=($(compgen -P "$chosen" \
                        -W "$(_quendra_choices "${COMP_WORDS[0]}" probe --fields)" -- "${cur##*,}"))
                    compopt -o nospace 2>/dev/null
                    return 0
                    ;;
            esac
            ;;
        rcv)
            options="-h --help -o --output-dir --track --timeout --library-header --sync -q --quiet
                     -v --verbose"
            values="--track --timeout" dirs="-o --output-dir"
            ;;
        sandbox)
            options="-h --help --show"
            if [[ $prev == --show && $cur != -* ]]; then
                COMPREPLY=($(compgen -W "walker parser writer fuzzer" -- "$cur"))
                return
            fi
            ;;
        *) return 0 ;;
    esac

    # The value of an option: a file, a folder, or something only the user knows.
    if [[ " $files " == *" $prev "* ]]; then
        _quendra_paths -f "$cur"
        return
    fi
    if [[ " $dirs " == *" $prev "* ]]; then
        _quendra_paths -d "$cur"
        return
    fi
    if [[ " $values " == *" $prev "* ]]; then
        return 0
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # Positional words: paths for probe and rcv; identifiers, which no list holds, elsewhere.
    case $command in
        probe | rcv) _quendra_paths -f "$cur" ;;
    esac
    return 0
}

complete -F _quendra quendra
