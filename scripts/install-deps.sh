#!/usr/bin/env bash
# Installs from Debian whatever the build and the tests need and the machine lacks.
set -euo pipefail

packages=(
  cmake make g++ pkg-config python3 clang libclang-rt-dev
  googletest libgtest-dev libbenchmark-dev libicu-dev libgnutls28-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  postfix python3-aiosmtpd mpack uudeview maildrop media-types spamassassin
  binutils coreutils procps time openssl
  iproute2 util-linux  # ip and unshare: the network namespaces of the tests with the resolver stand-in
  nlohmann-json3-dev  # the JSON of the token endpoint's answers (header-only)
  curl  # bench/speed.sh: the uploads that the library is measured against
  sasl2-bin  # saslpasswd2: the sasldb of the Postfix smtpd with Cyrus SASL in the TLS tests
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y "${missing[@]}"
fi
