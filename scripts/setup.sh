#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages and the interface's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev libssl-dev libboost1.81-dev nlohmann-json3-dev libcpp-httplib-dev
  libcurl4-openssl-dev libasio-dev libspdlog-dev libfmt-dev libhowardhinnant-date-dev
  libzip-dev zlib1g-dev libzstd-dev liblzma-dev libbrotli-dev libstb-dev libjpeg-dev uuid-dev libsodium-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libgtest-dev libgmock-dev
  xvfb xauth x11-utils xdotool chromium imagemagick ghostscript iproute2 util-linux zip unzip minisign openssl
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install (npm's own copy of the lock under
# node_modules differs from it, so the installed lock is kept beside it).
if ! cmp -s ui/package-lock.json ui/node_modules/.installed-package-lock.json 2>/dev/null; then
  (cd ui && npm ci --no-audit --no-fund && cp package-lock.json node_modules/.installed-package-lock.json)
fi
