# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# bash completion for cvn (Corvane)

# The preset ids of the user's configuration file: its `id = "..."` lines.
_cvn_preset_ids()
{
    local config_home=${XDG_CONFIG_HOME:-}
    [[ $config_home == /* ]] || config_home=$HOME/.config
    local file=$config_home/corvane/config.toml
    [[ -r $file ]] || return 0
    sed -n -e 's/^[[:space:]]*id[[:space:]]*=[[:space:]]*"\([^"\\]*\)".*/\1/p' \
        -e "s/^[[:space:]]*id[[:space:]]*=[[:space:]]*'\([^']*\)'.*/\1/p" -- "$file" 2>/dev/null
}

_cvn()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --a | --ac | --act | --acti | --actio | --action)
            # Matched by hand: compgen -W would expand $(...) inside an id.
            local id
            COMPREPLY=()
            while IFS= read -r id; do
                [[ -n $id && $id == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$id")")
            done < <(printf '%s\n' maximize restore minimize always-on-top fullscreen close kill center
                     _cvn_preset_ids)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--menu --action= --force --quit --probe --help --version -h -V' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    fi
} &&
    complete -F _cvn cvn
