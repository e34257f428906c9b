#!/usr/bin/env bash
# check-doc-links.sh [ROOT]: every link of ROOT/README.md and ROOT/docs/*.md
# (ROOT: this repository) to a file of the repository names a file that is
# there, and a link to a heading (file.md#heading, #heading) names a heading
# that is there. Links to other sites are not followed. Prints each broken
# link as FILE: TARGET and fails if there is any.
set -euo pipefail
export LC_ALL=C.UTF-8

root=${1:-$(dirname "$0")/..}
cd "$root"

# The text of a Markdown file outside fenced code blocks, code spans taken out.
Prose() {
  awk '/^ *(```|~~~)/ { fence = !fence; next } !fence' "$1" | sed 's/`[^`]*`//g'
}

# The anchors of a file's headings, as GitHub makes them: lower case, marks
# other than - and _ dropped, blanks as -, and -1, -2 ... after a repeated one.
Anchors() {
  Prose "$1" | sed -n 's/^#\{1,6\} \+//p' | sed 's/ *#* *$//' |
      tr '[:upper:]' '[:lower:]' | sed 's/[^[:alnum:] _-]//g; s/ /-/g' |
      awk '{ n = seen[$0]++; print (n ? $0 "-" n : $0) }'
}

# Inline links and images, reference definitions, and HTML src and href.
Targets() {
  local text
  text=$(Prose "$1")
  { grep -oE '\]\([^)[:space:]]+([[:space:]]+"[^"]*")?\)' <<< "$text" || true; } |
      sed -E 's/^\]\(//; s/([[:space:]]+"[^"]*")?\)$//'
  { grep -oE '^ {0,3}\[[^]]+\]: +[^[:space:]]+' <<< "$text" || true; } | sed -E 's/^[^:]+: +//'
  { grep -oE '(src|href)="[^"]+"' <<< "$text" || true; } | sed -E 's/^[a-z]+="//; s/"$//'
}

broken=0
for doc in README.md docs/*.md; do
  [ -e "$doc" ] || continue
  dir=$(dirname "$doc")
  while IFS= read -r target; do
    case $target in
      [a-zA-Z]*:*) continue ;;  # http:, https:, mailto:
    esac
    path=${target%%#*}
    anchor=""
    [ "$path" = "$target" ] || anchor=${target#*#}
    file=$doc
    if [ -n "$path" ]; then
      file=$dir/$path
    fi
    if [ ! -e "$file" ]; then
      echo "$doc: $target"
      broken=$((broken + 1))
    elif [ -n "$anchor" ] && [[ $file == *.md ]] && ! Anchors "$file" | grep -qxF -- "$anchor"; then
      echo "$doc: $target"
      broken=$((broken + 1))
    fi
  done < <(Targets "$doc")
done

if [ $broken -gt 0 ]; then
  echo "$broken broken link(s) in README.md and docs/*.md"
  exit 1
fi
