#!/usr/bin/env bash
# cmake --install puts the program, its desktop entry, icon and polkit action
# where a desktop and pkexec look for them, and they are valid.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
exe=$prefix/bin/velmarine-recovery
entry=$prefix/share/applications/velmarine-file-recovery.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/velmarine-file-recovery.svg
policy=$prefix/share/polkit-1/actions/org.velmarine.file-recovery.policy
for f in "$exe" "$entry" "$icon" "$policy"; do
  [ -e "$f" ] || { echo "not installed: $f"; exit 1; }
done
[ -x "$exe" ] || { echo "not executable: $exe"; exit 1; }
grep -qx 'Exec=velmarine-recovery' "$entry"
grep -qx 'Icon=velmarine-file-recovery' "$entry"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
if command -v xmllint >/dev/null; then xmllint --noout "$icon" "$policy"; fi
# pkexec finds the action by the installed program's path.
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$exe</annotate>" "$policy" || {
  echo "the polkit action does not name $exe"; cat "$policy"; exit 1; }
echo "installed and valid"
