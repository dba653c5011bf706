# What a running velmar maps of the hosts, sourced by the display tests: each
# host is a module of its own, so a session maps its host's libraries and none
# of the other's. Needs fail().

# Fails unless process PID maps the module of HOST (x11 or wayland) and none of
# the other host's module or libraries; prints the libraries it maps, one a line.
# Usage: expect_maps_only PID HOST
expect_maps_only() {
  local pid=$1 host=$2 mapped own others
  mapped=$(awk '$6 ~ /\.so/ { print $6 }' "/proc/$pid/maps" | sort -u) || fail "no maps of process $pid"
  case $host in
    x11) own=velmar-x11 others='velmar-wayland\.so|libwayland-|libxkbcommon' ;;
    wayland) own=velmar-wayland others='velmar-x11\.so|libX|libxcb' ;;
  esac
  grep -q "/$own\.so$" <<<"$mapped" || fail "$host: its module is not mapped: $(paste -sd ' ' <<<"$mapped")"
  ! grep -E "/($others)[^/]*$" <<<"$mapped" >/dev/null ||
    fail "$host: the other host's libraries are mapped: $(grep -E "/($others)[^/]*$" <<<"$mapped" | paste -sd ' ')"
  sed 's|.*/||' <<<"$mapped"
}
