# Sourced by the scripts: configures (once) and builds the project into a build folder.
# Usage: build_project BUILD_DIR BUILD_TYPE [extra cmake -D options...]
build_project() {
    local root dir type
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
    dir="$1"; type="$2"; shift 2
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
    elif [ $# -gt 0 ]; then
        cmake "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" -j "${TAVELO_JOBS:-$(nproc)}"
}
