#!/bin/sh
# check_links_at_exec.sh PROGRAM: fails when the program's exec loads a library that only
# later work needs.
program="$1"
loaded="$(ldd "$program")" || { echo "ldd failed on $program"; exit 1; }
echo "$loaded" | grep -q 'libc\.so' || { echo "ldd listed no C library: $loaded"; exit 1; }
status=0
for library in libSDL2 libsecret libgio libgobject libsodium libsoup libcurl libarchive libgtk libwebkit2gtk; do
  if echo "$loaded" | grep -q "$library"; then
    echo "loaded at exec: $(echo "$loaded" | grep "$library")"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "loaded at exec: $(echo "$loaded" | awk '{print $1}' | tr '\n' ' ')"
exit $status
