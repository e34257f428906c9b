#!/usr/bin/env bash
# tools/check-doc-links.sh on a small tree of its own: it must name exactly the
# broken links, and pass none of them. Run by ctest: doc_links_test.sh SOURCE_DIR
set -euo pipefail

checker=$(realpath "${1:?usage: doc_links_test.sh SOURCE_DIR}")/tools/check-doc-links.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir "$tree/docs"
touch "$tree/docs/pic.png"
cat > "$tree/README.md" << 'DOC'
# The top

See [the guide](docs/guide.md), [a part of it](docs/guide.md#two-words-here),
[a page that is gone](docs/gone.md), ![a picture](docs/pic.png "its title"),
![a picture that is gone](docs/lost.png), [a part that is gone](docs/guide.md#nowhere),
[this page's top](#the-top), [another site](https://example.org/missing.md).
Code is no link: `[in code](missing.md)`.

```
[in a block](missing.md)
```

[a reference]: docs/missing.md
<img src="docs/pic.png"> <a href="docs/gone.html">gone</a>
DOC
cat > "$tree/docs/guide.md" << 'DOC'
# Guide

## Two words, here!

## Two words, here

Back to [the top](../README.md#the-top), to [this page](#guide), to the
[second heading of the same name](#two-words-here-1) and a [third](#two-words-here-2).
DOC

expected="README.md: docs/gone.md
README.md: docs/lost.png
README.md: docs/guide.md#nowhere
README.md: docs/missing.md
README.md: docs/gone.html
docs/guide.md: #two-words-here-2
6 broken link(s) in README.md and docs/*.md"
if found=$("$checker" "$tree"); then
  echo "the checker passed a tree with broken links"
  exit 1
fi
if [ "$found" != "$expected" ]; then
  echo "the checker found:"
  echo "$found"
  echo "and not:"
  echo "$expected"
  exit 1
fi
