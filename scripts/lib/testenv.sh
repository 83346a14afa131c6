# Sourced by the scripts: runs a command inside a throw-away desktop session, so tests and
# benchmarks never touch the user's own: a temporary HOME and XDG_RUNTIME_DIR, an Xvfb display
# (with Composite, for window capture) and a window manager, a PulseAudio daemon with a null sink
# ("computer sound") and a virtual microphone, and a private D-Bus session bus.
# Usage: run_in_test_environment COMMAND [ARGS...]

_tavelo_env_cleanup() {
    local pid
    for pid in ${_tavelo_env_pids:-}; do kill "$pid" 2>/dev/null || true; done
    [ -n "${_tavelo_env_dir:-}" ] && HOME="$_tavelo_env_dir/home" XDG_RUNTIME_DIR="$_tavelo_env_dir/run" \
        pulseaudio --kill 2>/dev/null || true
    for pid in ${_tavelo_env_pids:-}; do wait "$pid" 2>/dev/null || true; done
    [ -n "${_tavelo_env_dir:-}" ] && rm -rf "$_tavelo_env_dir"
}

run_in_test_environment() {
    _tavelo_env_dir="$(mktemp -d /tmp/tavelo-testenv.XXXXXX)"
    _tavelo_env_pids=""
    trap _tavelo_env_cleanup EXIT
    mkdir -p "$_tavelo_env_dir/home" "$_tavelo_env_dir/run"
    chmod 700 "$_tavelo_env_dir/run"
    export HOME="$_tavelo_env_dir/home"
    export XDG_RUNTIME_DIR="$_tavelo_env_dir/run"
    unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
    # Chromium refuses its sandbox as root, and there is no GPU here.
    export QTWEBENGINE_DISABLE_SANDBOX=1
    export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"

    if command -v Xvfb >/dev/null; then
        local fdfile="$_tavelo_env_dir/display"
        Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 +extension Composite \
            3>"$fdfile" >"$_tavelo_env_dir/xvfb.log" 2>&1 &
        _tavelo_env_pids="$_tavelo_env_pids $!"
        local i
        for i in $(seq 1 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
        export DISPLAY=":$(head -n1 "$fdfile")"
        if command -v openbox >/dev/null; then
            openbox >"$_tavelo_env_dir/openbox.log" 2>&1 &
            _tavelo_env_pids="$_tavelo_env_pids $!"
        fi
    fi

    if command -v pulseaudio >/dev/null; then
        cat >"$_tavelo_env_dir/pulse.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=tavelo_sound sink_properties=device.description=Computer_sound
load-module module-null-sink sink_name=tavelo_mic_feed sink_properties=device.description=Microphone_feed
load-module module-remap-source master=tavelo_mic_feed.monitor source_name=tavelo_mic source_properties=device.description=Test_microphone
set-default-sink tavelo_sound
set-default-source tavelo_mic
PA
        pulseaudio --start -n -F "$_tavelo_env_dir/pulse.pa" --exit-idle-time=-1 \
            --log-target=file:"$_tavelo_env_dir/pulse.log" 2>/dev/null || true
    fi

    if command -v dbus-run-session >/dev/null; then
        # The desktop's portal is installed for the Wayland capture tests, which start a desktop of
        # their own around it. On this bus it would start for every program that asks for the
        # desktop's settings, with no back end for an X11 display, and mount its document store in
        # the runtime folder: it stays out, as on a machine without it. A service folder listed
        # before the standard ones wins.
        mkdir -p "$_tavelo_env_dir/services"
        printf '[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/false\n' \
            >"$_tavelo_env_dir/services/org.freedesktop.portal.Desktop.service"
        cat >"$_tavelo_env_dir/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <servicedir>$_tavelo_env_dir/services</servicedir>
  <include>/usr/share/dbus-1/session.conf</include>
</busconfig>
CONF
        dbus-run-session --config-file="$_tavelo_env_dir/session.conf" -- "$@"
    else
        "$@"
    fi
}
