#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the input helper's polkit action: valid against polkit's DTD, one action with the
# app's id, the person at the seat may start the helper without a password and nobody else may
# start it at all, and pkexec runs exactly the installed helper under it.
# Usage: check-polkit-policy.sh POLICY-FILE INSTALLED-HELPER-PATH
set -euo pipefail
policy=$1
helper=$2
dtd=/usr/share/polkit-1/policyconfig-1.dtd
if [ ! -f "$dtd" ]; then
  echo "polkit's DTD $dtd is missing: install polkitd (tools/install-deps.sh does)" >&2
  exit 1
fi
xmllint --noout --dtdvalid "$dtd" "$policy"
action='//action[@id="org.zorbel.Merit.input-helper"]'
value() { xmllint --xpath "string($1)" "$policy"; }
expect() {
  local got
  got=$(value "$1")
  if [ "$got" != "$2" ]; then
    echo "$policy: $1 is \"$got\", not \"$2\"" >&2
    exit 1
  fi
}
expect 'count(//action)' 1
expect "count($action)" 1
expect "$action/defaults/allow_any" no
expect "$action/defaults/allow_inactive" no
expect "$action/defaults/allow_active" yes
expect "$action/annotate[@key=\"org.freedesktop.policykit.exec.path\"]" "$helper"
echo "$policy: valid; allow_active yes, allow_inactive and allow_any no; runs $helper"
