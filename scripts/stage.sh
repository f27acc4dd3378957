# Sourced by the scripts: `stage NAME COMMAND...` runs one step and prints how
# long it took, so a step that grows slower shows at once.
: "${LUMRA_STAGE_START:=$SECONDS}"
export LUMRA_STAGE_START
stage() {
  local name=$1 t0=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - t0)) s (since start: $((SECONDS - LUMRA_STAGE_START)) s)"
}
