# Sourced by the desktop test scripts: runs the calling script again under its own virtual
# display when none is set, and tells a failed run what the display server made of it.
#
# The server is never reset: by default it starts over whenever its last client leaves, which
# happens between two launches of a program, and a launch that meets the restart cannot open the
# display. What the server says goes to a temporary file that display_report prints.

# under_virtual_display "$0" "$@": when DISPLAY is unset, runs the script under xvfb-run and
# exits with its status; otherwise returns.
under_virtual_display() {
    [[ -z "${DISPLAY:-}" ]] || return 0
    QUILLET_XVFB_LOG=$(mktemp)
    export QUILLET_XVFB_LOG
    local status=0
    xvfb-run -a -e "$QUILLET_XVFB_LOG" -s "-screen 0 1920x1080x24 -noreset" "$@" || status=$?
    rm -f "$QUILLET_XVFB_LOG"
    exit "$status"
}

# Whether the display still answers, and the server's own output.
display_report() {
    if xdpyinfo >/dev/null 2>&1; then
        echo "--- the display still answers"
    else
        echo "--- the display no longer answers"
    fi
    if [[ -s "${QUILLET_XVFB_LOG:-}" ]]; then
        echo "--- the X server's output"
        tail -n 40 "$QUILLET_XVFB_LOG"
    fi
}
