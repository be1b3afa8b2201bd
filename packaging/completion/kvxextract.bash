# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for kvxextract: its options (read from its own --help, so a new one is known
# at once), the values of --format, and files and folders where an operand goes: the source is
# a folder or a disc image, the target a folder.
_kvxextract()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --format)
            COMPREPLY=($(compgen -W 'bmp png' -- "$cur"))
            return
            ;;
        --include | --exclude)
            # A pattern of paths below the source, not a file here.
            return
            ;;
        -h | --help | -V | --version)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # The operands before this one ("--" ends the options).
    local i operands=0 options_ended=
    for ((i = 1; i < cword; i++)); do
        if [[ -n $options_ended || ${words[i]} != -* ]]; then
            case ${words[i - 1]} in
                --format | --include | --exclude) [[ -z $options_ended ]] && continue ;;
            esac
            ((operands++))
        elif [[ ${words[i]} == -- ]]; then
            options_ended=1
        fi
    done
    if ((operands == 0)); then
        _filedir
    else
        _filedir -d
    fi
} &&
    complete -F _kvxextract kvxextract
