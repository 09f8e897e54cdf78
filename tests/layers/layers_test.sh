#!/bin/bash
# The sources keep to the layer stack and each library names what it
# includes; and the check notices an include that points up the stack and
# one of a library that is not named, a call from the terminal backend back
# into the console, and a file the README's source tour leaves out.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
python3 "$here/check_layers.py" "$root" || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
expect_fault() {  # file, line to append, text the check must print
  rm -rf "$scratch/tree" && mkdir "$scratch/tree"
  cp -r "$root"/{platform,screen,host,config,index,listing,driver,tools,README.md} "$scratch/tree"/
  echo "$2" >> "$scratch/tree/$1"
  if python3 "$here/check_layers.py" "$scratch/tree" > "$scratch/out"; then
    echo "FAIL: the check passed with $2 in $1"
    exit 1
  fi
  grep -qF "$3" "$scratch/out" || { echo "FAIL: for $2 in $1 the check said:"; cat "$scratch/out"; exit 1; }
}
expect_fault screen/window.cpp '#include "driver/driver.h"' 'screen/window.cpp: includes driver/driver.h, of driver/ above screen/'
expect_fault listing/format_template.cpp '#include "config/config.h"' 'quendrix_listing includes headers of quendrix_config but does not name it'
expect_fault tools/quendrix-fmt/main.cpp '#include "platform/platform_internal.h"' 'private to platform/'
expect_fault platform/terminal.cpp 'int Again() { return BiosVideoMode(); }' 'platform/terminal.cpp: calls BiosVideoMode, of platform/console.cpp'
expect_fault platform/spare.cpp '// a file the tour leaves out' 'the source tour does not name platform/spare.cpp'
echo "layers: kept, and each planted fault noticed"
