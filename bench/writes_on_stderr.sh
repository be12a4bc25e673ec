#!/bin/sh
# The reference tool, then WRITE_MIB MiB on standard error: with WRITE_KIND=new,
# bytes never seen before, so that an attempt of a repeated case differs from
# the first in every byte it writes (the most a repeated run keeps of an
# attempt); with WRITE_KIND=time, the same lines each time and then the time,
# as a flaky tool usually differs.
"$REAL_QUORL" "$@"
status=$?
bytes=$((WRITE_MIB * 1048576))
if [ "$WRITE_KIND" = new ]; then
  head -c "$bytes" /dev/urandom >&2
else
  yes 'the same line every time' | head -c $((bytes - 40)) >&2
  date '+%H:%M:%S.%N' >&2
fi
exit $status
