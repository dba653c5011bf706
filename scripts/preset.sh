# Sourced by the scripts: configures a preset, afresh where its build folder was
# configured by another generator (the presets use Ninja).
configure_preset() {
  local preset=$1 folder=$2 fresh=()
  if [ -f "$folder/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$folder/CMakeCache.txt"; then
    fresh=(--fresh)
  fi
  cmake --preset "$preset" "${fresh[@]}"
}
