#!/usr/bin/env bash
# Installs the Debian packages the build needs when any is missing.
#   scripts/deps.sh [extra-package...]
set -euo pipefail
want=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev time dpkg-dev desktop-file-utils
      libxxhash-dev lintian pkg-config libfuse3-dev fuse3 libsodium-dev nlohmann-json3-dev rclone "$@")
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
