# Sourced by the scripts: checks that every C++ file of the repository is formatted with the
# repository's .clang-format, and says how to fix the ones that are not. Vendored code keeps its
# own layout and is not looked at.
check_format() {
    local root files=() bad=() f
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
    command -v clang-format >/dev/null || { echo "clang-format is missing" >&2; return 1; }
    mapfile -t files < <(git -C "$root" ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' ':!third_party')
    for f in "${files[@]}"; do
        [ -f "$root/$f" ] || continue
        clang-format --style=file "$root/$f" | cmp -s - "$root/$f" || bad+=("$f")
    done
    [ ${#bad[@]} -eq 0 ] && return 0
    echo "These files are not formatted with the repository's .clang-format:" >&2
    printf '  %s\n' "${bad[@]}" >&2
    echo "Fix them with: (cd \"$root\" && clang-format -i ${bad[*]})" >&2
    return 1
}
