# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for kvxconv: its options, and the one folder or disc image it starts at.
_kvxconv()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        -h | --help | -V | --version)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        return
    fi
    _filedir '@(iso|bin|img|mdf|mds|cue|ccd|nrg|toc)'
} &&
    complete -F _kvxconv kvxconv
