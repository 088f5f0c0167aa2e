#!/usr/bin/env bash
# Installs what the build needs and is not there yet; does nothing the second time.
#
#   1. Debian packages (build tools, wxGTK, zxcvbn, zlib, GoogleTest, Xvfb, ...).
#   2. Botan 3.7.1 with its jitter generator, and the jitterentropy library under
#      it, built once per machine from Debian's source packages into a cache
#      prefix outside the checkout (QUORVANE_DEPS_PREFIX overrides it).
#
# Prints the prefix on its last line, so callers can hand it to CMake.
set -euo pipefail

BOTAN_VERSION=3.7.1
JITTER_VERSION=1.2.8
CACHE_ROOT=${XDG_CACHE_HOME:-$HOME/.cache}
PREFIX=${QUORVANE_DEPS_PREFIX:-$CACHE_ROOT/quorvane-deps/botan-$BOTAN_VERSION-jitter-$JITTER_VERSION}
STAMP=$PREFIX/.complete

log() { echo "setup: $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

PACKAGES=(
    build-essential cmake pkg-config python3 xz-utils dpkg-dev
    libwxgtk3.2-dev libgtk-3-dev libzxcvbn-dev zlib1g-dev
    googletest libgtest-dev libgmock-dev
    xvfb xauth fonts-dejavu-core xdotool xclip
    pigz age argon2  # the benchmark's peers: compression, file encryption, key derivation
    clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

if [ -f "$STAMP" ]; then
    echo "$PREFIX"
    exit 0
fi

log "building Botan $BOTAN_VERSION and jitterentropy $JITTER_VERSION into $PREFIX (once per machine)"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-deps.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# A private apt configuration that knows only trixie's source index, so the
# system's own package lists stay as they are. It reuses the URI and keyring
# of the system's Debian entry.
system_sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$system_sources" ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' "$system_sources")
    keyring=$(awk '/^Signed-By:/ {print $2; exit}' "$system_sources")
else
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
fi
[ -n "$uri" ] || { log "cannot find the system's Debian source URI"; exit 1; }
mkdir -p "$WORK/apt/lists/partial" "$WORK/apt/parts" "$WORK/src"
cat > "$WORK/apt/trixie-src.sources" <<SRC
Types: deb-src
URIs: $uri
Suites: trixie
Components: main
Signed-By: ${keyring:-/usr/share/keyrings/debian-archive-keyring.gpg}
SRC
APT_OPTS=(-o "Dir::Etc::SourceList=$WORK/apt/trixie-src.sources"
          -o "Dir::Etc::SourceParts=$WORK/apt/parts"
          -o "Dir::State::Lists=$WORK/apt/lists")
as_root apt-get "${APT_OPTS[@]}" update -qq >&2

# The mirror may answer 404 for a detached signature or the .dsc, so the
# exit status of the download says little. What counts is that every tarball
# matches the checksum of the signed source index.
fetch_source() {
    local pkg=$1 version_glob=$2
    local version
    version=$(apt-cache "${APT_OPTS[@]}" showsrc "$pkg" | awk '/^Version:/ {print $2}' | grep -E "$version_glob" | head -n1)
    [ -n "$version" ] || { log "no source version of $pkg matches $version_glob"; exit 1; }
    (cd "$WORK/src" && apt-get "${APT_OPTS[@]}" source --download-only "$pkg=$version" >&2) || true
    apt-cache "${APT_OPTS[@]}" showsrc "$pkg" |
        awk -v want="$version" '
            /^$/ {in_version = 0; on = 0}
            /^Version:/ {in_version = ($2 == want)}
            /^Checksums-Sha256:/ {on = in_version; next}
            /^[^ ]/ {on = 0}
            on && $3 ~ /\.tar\.(xz|gz|bz2)$/ {print $1 "  " $3}' \
        > "$WORK/src/$pkg.sha256"
    [ -s "$WORK/src/$pkg.sha256" ] || { log "no checksums for $pkg"; exit 1; }
    (cd "$WORK/src" && sha256sum --quiet -c "$pkg.sha256") || { log "checksum mismatch for $pkg"; exit 1; }
}
fetch_source botan3 "^${BOTAN_VERSION//./\\.}\\+dfsg"
fetch_source jitterentropy-rngd "^${JITTER_VERSION//./\\.}-"

rm -rf "$PREFIX.tmp"
mkdir -p "$PREFIX.tmp/lib" "$PREFIX.tmp/include"

# jitterentropy: its noise source must not be optimised away, hence -O0.
tar -C "$WORK" -xf "$WORK"/src/jitterentropy-rngd_${JITTER_VERSION}.orig.tar.*
JDIR=$WORK/jitterentropy-rngd-$JITTER_VERSION
(
    cd "$JDIR"
    for c in lib/*.c; do
        cc -O0 -fPIC -fwrapv -Wno-unused-parameter -I. -Ilib -c "$c" -o "${c%.c}.o"
    done
    ar rcs "$PREFIX.tmp/lib/libjitterentropy.a" lib/*.o
    cp jitterentropy.h jitterentropy-base-user.h "$PREFIX.tmp/include/"
)

tar -C "$WORK" -xf "$WORK"/src/botan3_${BOTAN_VERSION}+dfsg.orig.tar.*
BDIR=$(find "$WORK" -maxdepth 1 -type d -iname 'botan*' | head -n1)
MODULES=aead,gcm,aes,serpent,twofish,camellia,argon2,scrypt,pbkdf,sha3,sha2_32,sha2_64,skein,blake2,blake2s,hex,zlib,compression,auto_rng,system_rng,hmac_drbg,hmac,jitter_rng,thread_utils
if [ "$(uname -m)" = x86_64 ]; then
    MODULES=$MODULES,aes_ni,aes_vaes,aes_vperm,ghash_cpu,ghash_vperm,serpent_simd,serpent_avx2,serpent_avx512,argon2_ssse3,argon2_avx2,sha2_32_x86,sha2_32_bmi2,sha2_64_bmi2,keccak_perm_bmi2,simd,simd_avx2
fi
(
    cd "$BDIR"
    python3 configure.py --prefix="$PREFIX.tmp" --minimized-build --enable-modules="$MODULES" \
        --disable-shared-library --build-targets=static --with-zlib --without-documentation \
        --with-external-includedir="$PREFIX.tmp/include" --with-external-libdir="$PREFIX.tmp/lib" >&2
    make -j"$(nproc)" >&2
    make install >&2
)

# Botan's pkg-config and CMake files name the temporary prefix; point them at the final one.
grep -rlI --fixed-strings "$PREFIX.tmp" "$PREFIX.tmp" | xargs -r sed -i "s|$PREFIX.tmp|$PREFIX|g"
rm -rf "$PREFIX"
mv "$PREFIX.tmp" "$PREFIX"
touch "$STAMP"
log "done"
echo "$PREFIX"
