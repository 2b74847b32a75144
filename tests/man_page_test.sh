#!/usr/bin/env bash
# Checks the manual page as `cmake --install` lays it out.
#   man_page_test.sh install BUILD_DIR TREE BINDIR MANDIR
#       installs the build into TREE: the program must be TREE/BINDIR/vexmor and the page
#       TREE/MANDIR/man1/vexmor.1
#   man_page_test.sh options TREE BINDIR MANDIR
#       every option of the installed program's help appears in the page's OPTIONS section
#   man_page_test.sh render TREE BINDIR MANDIR
#       `man -l` renders the page without a warning, and the rendered OPTIONS section names
#       every option of the help; exit code 77 (skipped) where `man` is not installed
#   man_page_test.sh readme TREE BINDIR MANDIR README
#       the page names where the README is installed, and every such path holds a copy of
#       README: a path that begins with ../ is taken from the program's folder TREE/BINDIR,
#       one that begins with /usr/local/ (the default prefix) from TREE
set -u
mode="${1:?usage: man_page_test.sh install|options|render|readme ...}"
shift
export LC_ALL=C
unset VEXMOR

# Also inside a command substitution the message reaches the test's output.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The option words of the help: every "-word" (or "-?") at the start of a line or behind a blank
# or a bar, in the lines after the usage line.
help_options() {
  local program="$1" help
  help=$(cd "$work" && "$program" -h </dev/null) || fail "$program -h ended with exit code $?"
  grep -q '^usage: ' <<<"$help" || fail "the help has no usage line: $help"
  sed -n '/^usage: /,$p' <<<"$help" | tail -n +2 | grep -oE '(^|[ |])-[A-Za-z?]+' |
    sed 's/^[ |]//' | sort -u
}

# The lines of standard input after the heading OPTIONS, up to the next heading: a ".SH"
# request in the page's source, a line that begins with a capital letter in the rendered page.
options_section() {
  local next="$1"
  awk -v next_heading="$next" '/^(\.SH )?OPTIONS$/ { on = 1; next }
    on && $0 ~ next_heading { exit }
    on { print }'
}

# Fails unless each option word of the help occurs in TEXT as a word of its own: not as the
# beginning of a longer option ("-log" inside "-logall" does not count).
expect_options_in() {
  local text="$1" what="$2" options option pattern count=0
  options=$(help_options "$tree/$bindir/vexmor") || exit 1
  while IFS= read -r option; do
    [ -n "$option" ] || continue
    count=$((count + 1))
    pattern="(^|[^A-Za-z?-])$(sed 's/[?]/[?]/g' <<<"$option")([^A-Za-z?]|\$)"
    grep -qE -- "$pattern" <<<"$text" || fail "option $option of the help is missing from $what"
  done <<<"$options"
  [ "$count" -gt 0 ] || fail "no option found in the help"
  echo "$count options of the help found in $what"
}

if [ "$mode" = install ]; then
  build="${1:?build folder}"
  shift
fi
tree="${1:?install folder}" bindir="${2:?program folder}" mandir="${3:?manual folder}"
case "$tree" in /*) ;; *) tree="$PWD/$tree" ;; esac
if [ "$mode" = readme ]; then
  readme="${4:?README of the sources}"
fi
page="$tree/$mandir/man1/vexmor.1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$mode" in
  install)
    rm -rf "$tree"
    cmake --install "$build" --prefix "$tree" >"$work/install.out" 2>&1 ||
      fail "cmake --install failed: $(cat "$work/install.out")"
    [ -s "$page" ] || fail "the installed tree holds no $mandir/man1/vexmor.1"
    [ -x "$tree/$bindir/vexmor" ] || fail "the installed tree holds no $bindir/vexmor"
    head -n 1 "$page" | grep -q '^\.TH VEXMOR 1 ' || fail "$page does not begin with its title"
    echo "installed $page"
    ;;
  options)
    [ -f "$page" ] || fail "no page at $page"
    # The source with its font changes, zero-width marks and escaped minus signs and blanks
    # turned into plain text.
    text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\&//g' -e 's/\\-/-/g' -e 's/\\ / /g' "$page" |
      options_section '^\.SH ')
    [ -n "$text" ] || fail "the page has no OPTIONS section"
    expect_options_in "$text" "the OPTIONS section of $page"
    ;;
  render)
    [ -f "$page" ] || fail "no page at $page"
    if ! command -v man >/dev/null; then
      echo "man is not installed: the page is not rendered"
      exit 77
    fi
    # All of groff's warnings; a plain line width, no pager.
    MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings=w -l "$page" >"$work/page.txt" \
      2>"$work/warnings.txt"
    rc=$?
    [ "$rc" -eq 0 ] || fail "man -l ended with exit code $rc: $(cat "$work/warnings.txt")"
    [ ! -s "$work/warnings.txt" ] || fail "man -l warns: $(cat "$work/warnings.txt")"
    grep -q '^NAME$' "$work/page.txt" || fail "the rendered page has no NAME section"
    text=$(options_section '^[A-Z]' <"$work/page.txt")
    [ -n "$text" ] || fail "the rendered page has no OPTIONS section"
    expect_options_in "$text" "the rendered OPTIONS section"
    ;;
  readme)
    [ -f "$page" ] || fail "no page at $page"
    [ -s "$readme" ] || fail "no README at $readme"
    # The paths of a README.md in the source, its font changes and escapes made plain.
    paths=$(sed -e 's/\\f[BIRP]//g' -e 's/\\&//g' -e 's/\\-/-/g' "$page" |
      grep -oE '(\.\./|/usr/local/)[^ ()]*README\.md' | sort -u)
    [ -n "$paths" ] || fail "the page names no installed README.md"
    while IFS= read -r path; do
      case "$path" in
        ../*) file="$tree/$bindir/$path" ;;
        *) file="$tree/${path#/usr/local/}" ;;
      esac
      [ -f "$file" ] || fail "the page names $path, but the installed tree holds no $file"
      cmp -s "$file" "$readme" || fail "$file is not the README of the sources"
      echo "the page names $path: $file"
    done <<<"$paths"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
