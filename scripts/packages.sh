# Sourced by the scripts beside it: installs the Debian packages that are
# missing, as root or through sudo.

ensure_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# What building the program needs.
build_packages=(cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                libgumbo-dev libicu-dev zlib1g-dev libcurl4-openssl-dev libfontconfig-dev
                fonts-dejavu-core
                librsvg2-bin
                qt6-svg-dev)
