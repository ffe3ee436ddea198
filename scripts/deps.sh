# Installs the Debian packages that the build needs when any is missing.
# Sourced by run.sh, test.sh and bench.sh (which add their own tools to
# CORVANE_PACKAGES before calling corvane_ensure_packages).
CORVANE_PACKAGES=(cmake g++ make ccache qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite
                  libqwt-qt5-dev qttools5-dev-tools zlib1g-dev fonts-dejavu-core clang
                  libclang-rt-14-dev libarchive-dev libssl-dev openssl lld ninja-build xvfb
                  libfontconfig-dev jq strace)

# The compiler cache keys on paths relative to the repository root, so a
# fresh clone elsewhere reuses what another clone compiled; the build folder
# itself is left out of the key (debug info then names the first clone's
# folder, which only a debugger reads), and the cache holds several trees.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# The build shares precompiled Qt headers between targets
# (cmake/CorvanePch.cmake); the cache takes objects made with them only with
# these relaxed checks (the header's own inputs are still hashed).
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

corvane_missing_packages() {
    local pkg
    for pkg in "${CORVANE_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            echo "$pkg"
        fi
    done
}

corvane_ensure_packages() {
    local missing
    missing=$(corvane_missing_packages)
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    # Two commands started together (test and run, say) take turns here, and
    # apt itself waits for a lock held by anyone else instead of failing.
    (
        flock -w 1800 9 || { echo "Timed out waiting for another package installation" >&2; exit 1; }
        missing=$(corvane_missing_packages) # the other command may have installed them
        [ -z "$missing" ] && exit 0
        # shellcheck disable=SC2086 # one package name per word
        echo "Installing missing packages: " $missing
        $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends $missing
    ) 9>"${TMPDIR:-/tmp}/corvane-deps.lock"
}

corvane_jobs() {
    nproc 2>/dev/null || echo 2
}
