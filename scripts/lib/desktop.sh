# Sourced by the scripts: makes Tavelo known to the desktop for this user, so that its window shows
# its name and icon in the switcher and the dock, and it can be started from the applications menu.
# Usage: install_desktop_entry EXECUTABLE ICON_SVG
# Writes into the user's own data folder ($XDG_DATA_HOME, else ~/.local/share); needs no root.
install_desktop_entry() {
    local executable="$1" icon="$2"
    local data="${XDG_DATA_HOME:-$HOME/.local/share}"
    local apps="$data/applications" icons="$data/icons/hicolor/scalable/apps"
    mkdir -p "$apps" "$icons"
    install -m 0644 "$icon" "$icons/tavelo.svg"
    # The Exec key quotes its path: inside the quotes a backslash, quote, backtick or dollar sign
    # is escaped with a backslash, which the string value escapes once more; a percent sign doubles.
    local quoted
    quoted="$(printf '%s' "$executable" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')"
    local entry="$apps/tavelo.desktop" scratch
    scratch="$(mktemp "$apps/.tavelo.desktop.XXXXXX")"
    cat >"$scratch" <<ENTRY
[Desktop Entry]
Type=Application
Version=1.5
Name=Tavelo
GenericName=Screen Recorder
Comment=Record your screen and turn it into a polished tutorial or product demo
Exec="$quoted"
Icon=tavelo
Terminal=false
Categories=AudioVideo;Video;Recorder;
Keywords=screen;recording;screencast;tutorial;demo;video;editor;
StartupNotify=true
StartupWMClass=Tavelo
ENTRY
    chmod 0644 "$scratch"
    mv -f "$scratch" "$entry"
    if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$apps" || true; fi
    if command -v gtk-update-icon-cache >/dev/null; then
        gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true
    fi
}
