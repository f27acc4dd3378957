#!/usr/bin/env bash
# Runs a command with an X display: the one in DISPLAY, else a private Xvfb
# (xvfb-run), so that the window tests run rather than skip. Without either
# the command runs as it is and the window tests skip.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
fi
exec "$@"
