# Shared set-up of scripts/run, scripts/test and scripts/bench: installs the
# Debian packages the build and the tests need when any is missing, and
# configures a CMake build directory. Sourced, not run.

MELO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Build: compilers (g++, and clang for the test of the packager's build),
# CMake, terminal, MIDI back ends, test and benchmark libraries. Test tools:
# tmux (terminal end-to-end), jackd2 (a real MIDI server, with jack_lsp,
# jack_connect, jack_midi_dump and jack_midiseq on Debian 12), python3-mido
# and midicsv (independent MIDI file readers).
MELO_PACKAGES=(
  g++ clang cmake ninja-build pkg-config
  libncurses-dev librtmidi-dev libjack-jackd2-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux jackd2 python3-mido midicsv
  libfluidsynth-dev fluid-soundfont-gm aubio-tools
  pulseaudio pulseaudio-utils
)

melo_install_packages() {
  local missing=() pkg
  for pkg in "${MELO_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # jackd2 asks about real-time priority unless told not to.
  echo 'jackd2 jackd/tweak_rt_limits boolean false' | "${sudo[@]}" debconf-set-selections 2>/dev/null || true
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# melo_configure BUILD_DIR CMAKE_ARGS...: configures once; later calls only
# reconfigure when the arguments changed.
melo_configure() {
  local dir=$1; shift
  local stamp="$dir/.melo-configure-args"
  if [ -f "$dir/CMakeCache.txt" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$*" ]; then
    return 0
  fi
  cmake -S "$MELO_ROOT" -B "$dir" -G Ninja "$@"
  printf '%s' "$*" > "$stamp"
}
