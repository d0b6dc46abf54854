# Sourced by tools/build.sh and tools/sanitize.sh: the compiler cache and the generator.

launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Build folders at the same depth share compiled JUCE modules through the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root/..}"
  # Our files compile against a precompiled header; the cache may keep their objects only
  # when it is told that nothing in them depends on __TIME__ or on macros set before it.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Prints the generator option for a new build folder: Ninja when present (it schedules the
# whole build as one graph). A folder configured before keeps the generator it was made with.
qv3_generator() {
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    echo "-G Ninja"
  fi
}
