#!/usr/bin/env bash
# Copyright (C) 2026 Ostrel
# SPDX-License-Identifier: GPL-3.0-or-later

# The bash completion of cvn, loaded into bash-completion as bash would load
# it, completing lines against a real configuration file.
#   completion_test.sh SOURCE_DIR
set -u
src=$1
source /usr/share/bash-completion/bash_completion
source "$src/data/cvn.bash"
compopt() { :; }  # only works inside a real completion

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/config/corvane"
cat >"$tmp/config/corvane/config.toml" <<'TOML'
[general]
tray_enabled = true

[[presets]]
id = "halves-left"
name = "Left"
[[presets]]
  id="halves-right"   # the right half
[[presets]]
id = 'c$(touch PWNED)'
[[presets]]
id = "my half"
TOML
export XDG_CONFIG_HOME=$tmp/config
cd "$tmp"

# Completes LINE (the cursor at its end) and prints the candidates, one line.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _cvn cvn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local IFS=' '
  echo "${COMPREPLY[*]}"
}

failed=0
check() {
  local got
  got=$(complete_line "$1")
  if [[ $got != "$2" ]]; then
    echo "FAIL: '$1' completes to '$got', expected '$2'"
    failed=1
  fi
}

check "cvn --" "--menu --action= --force --quit --probe --help --version"
check "cvn --ac" "--action="
check "cvn -" "--menu --action= --force --quit --probe --help --version -h -V"
check "cvn --action ma" "maximize"
check "cvn --action hal" "halves-left halves-right"
check "cvn --action=hal" "halves-left halves-right"
check "cvn --act hal" "halves-left halves-right"
check "cvn --action c" 'close center c\$\(touch\ PWNED\)'
check "cvn --action my" 'my\ half'
check "cvn --action " "maximize restore minimize always-on-top fullscreen close kill center halves-left halves-right c\\\$\\(touch\\ PWNED\\) my\\ half"
check "cvn --menu " ""
[[ -e PWNED ]] && { echo "FAIL: an id was run as a command"; failed=1; }

# Without a configuration file: the window actions alone.
export XDG_CONFIG_HOME=$tmp/none
check "cvn --action m" "maximize minimize"
exit $failed
