# Reads the output of `strace -f -y -e trace=read,write,close,linkat` and prints
# one line for every file from its first call to its close:
#   name reads bytes-read writes bytes-written
# and, at the end, one line for standard output (its file named by -v console):
#   console writes writes-that-end-in-CR-LF
{
  line = $0
  sub(/^[0-9]+ +/, "", line)
  call = line
  sub(/\(.*/, "", call)
  # A screen written with no name (O_TMPFILE) shows as "#INODE" until it
  # is linked in under its hidden name: what it got so far goes with it.
  if (call == "linkat") {
    if (line !~ /"\/proc\/self\/fd\/[0-9]+"/ || line !~ /= 0$/) next
    fd = line
    sub(/.*"\/proc\/self\/fd\//, "", fd)
    sub(/".*/, "", fd)
    unnamed = fd_name[fd]
    linked = line
    sub(/^[^"]*"[^"]*"[^"]*"/, "", linked)
    sub(/".*/, "", linked)
    sub(/.*\//, "", linked)
    sub(/^\./, "", linked)
    sub(/\.[^.]*$/, "", linked)
    alias[unnamed] = linked
    reads[linked] += reads[unnamed]; read_bytes[linked] += read_bytes[unnamed]
    writes[linked] += writes[unnamed]; written_bytes[linked] += written_bytes[unnamed]
    reads[unnamed] = read_bytes[unnamed] = writes[unnamed] = written_bytes[unnamed] = 0
    next
  }
  if (call != "read" && call != "write" && call != "close") next
  fd = line
  sub(/^[a-z]+\(/, "", fd)
  sub(/<.*/, "", fd)
  path = line
  sub(/^[a-z]+\([0-9]+</, "", path)
  sub(/>.*/, "", path)
  name = path
  sub(/.*\//, "", name)
  fd_name[fd] = name
  if (name in alias) name = alias[name]
  # A screen is written under a hidden name, ".NAME.XXXXXX", then renamed.
  if (name ~ /^\..+\.[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]$/) {
    sub(/^\./, "", name)
    sub(/\.[^.]*$/, "", name)
  }
  result = line
  sub(/.*= /, "", result)
  if (name == console) {
    if (call == "write") {
      ++console_writes
      if (line ~ /\\r\\n", [0-9]+\) = [0-9]+$/) ++console_lines
    }
    next
  }
  if (call == "close") {
    print name, reads[name] + 0, read_bytes[name] + 0, writes[name] + 0, written_bytes[name] + 0
    reads[name] = read_bytes[name] = writes[name] = written_bytes[name] = 0
  } else if (result ~ /^[0-9]+$/) {
    if (call == "read") {
      ++reads[name]
      read_bytes[name] += result
    } else {
      ++writes[name]
      written_bytes[name] += result
    }
  }
}
END { print "console", console_writes + 0, console_lines + 0 }
