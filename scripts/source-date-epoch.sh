#!/usr/bin/env bash
# The time a package of this source carries in every date it writes (its
# archive members, their modification times), as seconds since 1970: the
# time of the commit checked out, or, in a source tree without its history,
# the date of the newest entry of the Debian changelog.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(git -C "$repo" rev-parse --show-toplevel 2>/dev/null)" = "$repo" ]; then
  git -C "$repo" log -1 --format=%ct
else
  # " -- MAINTAINER  DATE" ends each entry, the newest first
  changelog="$repo/packaging/linux/debian/changelog"
  dated=$(sed -n 's/^ -- .*  //p' "$changelog" | head -n1)
  [ -n "$dated" ] || { echo "source-date-epoch: no dated entry in $changelog" >&2; exit 1; }
  date -d "$dated" +%s
fi
