#!/bin/sh
# Runs a program ($@) in a network of its own in which only the loopback is up, so that what it
# reaches beyond the servers it starts on 127.0.0.1 fails. The X server, the session bus and the
# sound server stay in reach: their sockets are files.
exec unshare --net --map-root-user sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
