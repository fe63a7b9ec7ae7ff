# Reads hyperfine's JSON export and prints one line per timed run:
# the command, a tab, the wall time in seconds. Runs of the same command in
# different parameter rounds come out under the same name, to be pooled.
/"command":/ {
  command = $0
  sub(/^[^:]*: *"/, "", command)
  sub(/",? *$/, "", command)
}
/"times": *\[/ { in_times = 1; next }
in_times && /\]/ { in_times = 0; next }
in_times {
  time = $0
  gsub(/[ ,]/, "", time)
  print command "\t" time
}
