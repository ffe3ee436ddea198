# Installs the Debian packages that the build needs when any is missing.
# Sourced by run.sh, test.sh and bench.sh.
CORVANE_PACKAGES=(cmake g++ make ccache qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libarchive-dev libssl-dev
                  libqwt-qt5-dev qttools5-dev-tools clang libclang-rt-14-dev)

corvane_ensure_packages() {
    local missing=()
    local pkg
    for pkg in "${CORVANE_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

corvane_jobs() {
    nproc 2>/dev/null || echo 2
}
