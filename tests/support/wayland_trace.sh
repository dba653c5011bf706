# Readings of a Wayland client's protocol trace (WAYLAND_DEBUG=client on its
# standard error), sourced by the Wayland display tests. Objects are written
# iface@N by libwayland 1.21 and iface#N by 1.23; both are read.

# Fails with the offending lines unless no request in TRACE names an object the
# client had already destroyed (by a destroy or release request of its own), as
# its target or as an argument, until a new object takes the id again. Prints
# how many requests it read.
expect_no_request_on_destroyed() {
  local verdict
  verdict=$(awk '
    / -> / {
      line = $0; sub(/^.* -> /, "", line); requests++
      match(line, /^[A-Za-z_0-9]+[@#][0-9]+/); target = substr(line, RSTART, RLENGTH)
      id = target; sub(/^.*[@#]/, "", id)
      if (dead[id]) { print "request on destroyed " target ": " line; bad++ }
      args = line; sub(/^[^(]*\(/, "", args)
      while (match(args, /(new id )?(\[unknown\]|[A-Za-z_0-9]+)[@#][0-9]+/)) {
        ref = substr(args, RSTART, RLENGTH); args = substr(args, RSTART + RLENGTH)
        n = ref; sub(/^.*[@#]/, "", n)
        if (ref ~ /^new id/) dead[n] = 0
        else if (dead[n]) { print "destroyed " ref " named in: " line; bad++ }
      }
      request = line; sub(/^[^.]*\./, "", request); sub(/\(.*/, "", request)
      if (request == "destroy" || request == "release") dead[id] = 1
    }
    END { if (bad) exit 1; print requests + 0 }' "$1") || fail "$2: requests on destroyed objects:
$verdict"
  [ "$verdict" -gt 0 ] || fail "$2: no request in the trace"
  echo "$2: $verdict requests, none on a destroyed object"
}

# Prints the rate of TRACE's wl_surface commits over its last SECONDS seconds
# (per second, one decimal).
commit_rate() {
  awk -F'[][]' -v span="$2" '/-> wl_surface[@#][0-9]+\.commit\(\)/ { t[n++] = $2 }
    END { last = t[n - 1]; c = 0; for (i = 0; i < n; i++) if (t[i] > last - span * 1000) c++; printf "%.1f", c / span }' "$1"
}

# Prints the rate of TRACE's frame callbacks answered over its last SECONDS seconds.
callback_rate() {
  awk -F'[][]' -v span="$2" '/ wl_callback[@#][0-9]+\.done\(/ { t[n++] = $2 }
    END { last = t[n - 1]; c = 0; for (i = 0; i < n; i++) if (t[i] > last - span * 1000) c++; printf "%.1f", c / span }' "$1"
}

# Prints the current mode's refresh of the first output in TRACE, in Hz.
output_rate() {
  grep -m 1 -oE 'wl_output[@#][0-9]+.mode\([0-9]*[13579], [0-9]+, [0-9]+, [0-9]+\)' "$1" |
    sed -E 's/.*, ([0-9]+)\)$/\1/' | awk '{ printf "%.3f", $1 / 1000 }'
}
