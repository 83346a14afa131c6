#!/bin/sh
# Runs a program ($@) in a network of its own in which only the loopback is up, so that what it
# reaches beyond the servers it starts on 127.0.0.1 fails. The X server, the session bus and the
# sound server stay in reach: their sockets are files. Where the machine gives no network of one's
# own (no user namespaces, say), the program runs in the machine's network and is told so: it
# still reaches only its own servers, but nothing then proves it.
if unshare --net --map-root-user true 2>/dev/null; then
    exec unshare --net --map-root-user sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
fi
echo "offline.sh: no network of its own here; running in the machine's network" >&2
TAVELO_SHARED_NETWORK=1 exec "$@"
