# Shared by run.sh and test.sh: install what is missing, configure and build.
set -euo pipefail

KX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KX_BUILD="${KX_BUILD:-$KX_ROOT/build}"

KX_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-websockets-dev libqt6svgwidgets6 libgl-dev
  libtinyxml2-dev libfmt-dev nlohmann-json3-dev libzmq3-dev cppzmq-dev
  libflatbuffers-dev flatbuffers-compiler libbackward-cpp-dev libdw-dev libmimalloc-dev
  libgtest-dev libbenchmark-dev libxcb1-dev
  xvfb xauth x11-xserver-utils imagemagick fonts-dejavu-core strace
  python3 python3-zmq python3-websockets python3-flatbuffers
)

kx_install_missing() {
  local missing=()
  for pkg in "${KX_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

kx_build() {
  # ccache hits across clones in different folders.
  export CCACHE_BASEDIR="$KX_ROOT" CCACHE_NOHASHDIR=true
  if [ ! -f "$KX_BUILD/build.ninja" ]; then
    cmake -S "$KX_ROOT" -B "$KX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$KX_BUILD" --parallel "$(nproc)"
}
