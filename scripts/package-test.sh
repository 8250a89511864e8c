#!/usr/bin/env bash
# CI: builds the Debian package and checks it with lintian, installs it with apt-get, checks the
# installed programs from PATH (version, the example's listing, the manual pages, the completion,
# the desktop entry), then purges it and checks that nothing it installed is left.
# Needs root (or sudo) on a Debian machine: it installs and removes the package system-wide.
# usage: scripts/package-test.sh [build-folder]   (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/default}"
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
START=$SECONDS

fail() { echo "package-test: FAIL: $*" >&2; exit 1; }

# lintian judges the package; file lets cpack find the binaries for dpkg-shlibdeps; man-db and
# bash-completion are what a user's machine finds the page and the completion with.
VORENTIX_EXTRA_PACKAGES="lintian file man-db bash-completion desktop-file-utils" scripts/setup.sh default >/dev/null
deb="$(scripts/package.sh "$BUILD" | tail -n 1)"
deb="$(realpath "$deb")"
package="$(dpkg-deb -f "$deb" Package)"
version="$(dpkg-deb -f "$deb" Version)"
echo "package: $deb"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

echo "lintian:"
lintian --fail-on error "$deb" || fail "lintian reports errors"

SCRATCH="$(mktemp -d)"
MAN_INCLUDE=/etc/dpkg/dpkg.cfg.d/zz-vorentix-package-test
cleanup() {
  rm -rf "$SCRATCH"
  $SUDO rm -f "$MAN_INCLUDE"
}
trap cleanup EXIT

# Minimal images (Debian's container images among them) tell dpkg to leave manual pages out with
# a path-exclude; there no package's page is installed and man -w cannot find one. The test then
# lets this package's own pages in for its run, and says so.
while read -r pattern; do
  # shellcheck disable=SC2053
  if [[ /usr/share/man/man1/vorentix-cli.1.gz == $pattern ]]; then
    echo "note: dpkg here leaves out $pattern (path-exclude in /etc/dpkg); this test lets the package's" \
      "pages in with a path-include in $MAN_INCLUDE, removed when it ends"
    echo "path-include=/usr/share/man/man*/vorentix*" | $SUDO tee "$MAN_INCLUDE" >/dev/null
  fi
done < <(sed -n 's/^[[:space:]]*path-exclude[[:space:]=]*//p' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* 2>/dev/null)

$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >/dev/null
dpkg -L "$package" >"$SCRATCH/installed.list"
echo "installed $package $version: $(grep -c . "$SCRATCH/installed.list") paths"

[ "$(command -v vorentix-cli)" = /usr/bin/vorentix-cli ] || fail "vorentix-cli is not /usr/bin/vorentix-cli on PATH"
[ "$(command -v vorentix)" = /usr/bin/vorentix ] || fail "vorentix is not /usr/bin/vorentix on PATH"
[ "$(vorentix-cli --version)" = "vorentix-cli $version" ] ||
  fail "vorentix-cli --version says '$(vorentix-cli --version)', the package is $version"

# The README's example, in a scratch copy so the tree is left alone.
cp examples/mainloop.bin examples/mainloop.def "$SCRATCH/"
(cd "$SCRATCH" && vorentix-cli -b 80010000 mainloop.bin) || fail "vorentix-cli failed on the example"
cmp "$SCRATCH/mainloop.asm" examples/mainloop.asm || fail "the installed vorentix-cli lists the example otherwise"

# The dialog's libraries all resolve, and it starts and keeps running (offscreen, a scratch store).
! ldd /usr/bin/vorentix | grep 'not found' || fail "the dialog lacks libraries the package does not depend on"
status=0
XDG_CONFIG_HOME="$SCRATCH/config" QT_QPA_PLATFORM=offscreen timeout 3 vorentix || status=$?
[ "$status" -eq 124 ] || fail "the installed dialog ended with status $status instead of running"

for page in vorentix-cli.1 vorentix.1 vorentix-def.5; do
  found="$(man -w "${page##*.}" "${page%.*}")" || fail "man -w $page finds no page"
  [ "$found" = "/usr/share/man/man${page##*.}/$page.gz" ] || fail "man -w $page finds $found"
done
# The desktop entry's MIME type of console executables is in the database once the package is
# (shared-mime-info's trigger rebuilds it, where that package is installed).
if command -v update-mime-database >/dev/null; then
  grep -qx 'application/x-ps-x-exe' /usr/share/mime/types || fail "the PS-X EXE MIME type is not in the database"
fi


# The completion as an interactive shell finds it: bash-completion loads it on the first Tab.
offers="$(bash --norc --noprofile -c '
  . /usr/share/bash-completion/bash_completion
  _completion_loader vorentix-cli
  function="$(complete -p vorentix-cli | sed -n "s/.*-F \([^ ]*\) .*/\1/p")"
  COMP_WORDS=(vorentix-cli --lit); COMP_CWORD=1; COMP_LINE="vorentix-cli --lit"; COMP_POINT=${#COMP_LINE}
  "$function" vorentix-cli --lit vorentix-cli
  printf "%s\n" "${COMPREPLY[@]}"')"
[ "$offers" = --little-endian ] || fail "completing '--lit' offers '$offers'"

desktop-file-validate /usr/share/applications/vorentix.desktop || fail "the installed desktop entry is not valid"
[ -f /usr/share/icons/hicolor/64x64/apps/vorentix.png ] || fail "no 64x64 icon in the hicolor theme"

$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -qq "$package" >/dev/null
state="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
case "$state" in "" | *not-installed) ;; *) fail "$package is '$state' after the purge" ;; esac
left=0
while read -r path; do
  [ "$path" != /. ] || continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # Folders other packages share stay; so does a folder that holds only files others made.
    dpkg -S "$path" >/dev/null 2>&1 && continue
    if [ -n "$(ls -A "$path")" ]; then
      echo "note: $path stays, holding files the package did not install: $(ls -A "$path" | tr '\n' ' ')"
      continue
    fi
  fi
  echo "left after the purge: $path" >&2
  left=$((left + 1))
done <"$SCRATCH/installed.list"
[ "$left" -eq 0 ] || fail "$left installed paths are left after the purge"
echo "package-test: passed in $((SECONDS - START)) s"
