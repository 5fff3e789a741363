#!/bin/sh
# Every man page names the system and its version in its header (as groff renders it)
# and its footer (as mandoc does), never BSD: check_headers.sh VERSION PAGE...
set -u
version=$1
shift
failed=0
for page in "$@"; do
  header=$(nroff -mdoc "$page" 2>/dev/null | sed -n 1p)
  footer=$(mandoc -T ascii "$page" | sed -n '$p')
  case $header in
    *BSD*) echo "$page: header names BSD: $header"; failed=1 ;;
    *"Ravlet $version "*Manual*) ;;
    *) echo "$page: header without Ravlet $version: $header"; failed=1 ;;
  esac
  case $footer in
    "Ravlet $version "*) ;;
    *) echo "$page: footer without Ravlet $version: $footer"; failed=1 ;;
  esac
done
exit $failed
