#include "StandInScript.h"

#include "Template.h"

namespace
{
const char* const kHead = R"(#!/bin/sh
# Stand-in for @WHAT@ (@PATH@) on a simulated board: @DOES@
# Every call is appended to <root>/var/log/sim-commands.log as the board path followed by the
# arguments, each quoted for sh. A number in <root>/var/lib/korvalen-sim/exit/@NAME@ replaces the
# exit status.
@EXTRA@me='@PATH@'
root=${0%"$me"}
if [ -z "$root" ] || [ "$root$me" != "$0" ]; then
    echo "$0: stand-in of a simulated board started outside its board root" >&2
    exit 126
fi
sq="'"
line=$me
for arg in "$@"; do
    rest=$arg
    quoted=
    while :; do
        case $rest in
            *"$sq"*)
                quoted="$quoted${rest%%"$sq"*}$sq\\$sq$sq"
                rest=${rest#*"$sq"}
                ;;
            *)
                quoted="$quoted$rest"
                break
                ;;
        esac
    done
    line="$line $sq$quoted$sq"
done
printf '%s\n' "$line" >>"$root/var/log/sim-commands.log"
override="$root/var/lib/korvalen-sim/exit/@NAME@"
if [ -r "$override" ]; then
    status=
    read -r status <"$override" || :
    case $status in
        '' | *[!0-9]*) ;;
        *) exit "$status" ;;
    esac
fi
)";

// The fake module runs only on a board made with --dante. It is told apart from any other
// process by its program, and a stop waits for it to end, so that a start that follows never
// meets its names being taken away. It also ends by itself once its pid file no longer names it.
// Under a board root PATH names only the root's folders, so the host's tools are named in full.
const char* const kDante = R"sh(state="$root/run/sim-dante.state"
module="$root/usr/lib/korvalen-sim/dante-module"
pidfile="$root/run/sim-dante.pid"
stop_module() {
    [ -r "$pidfile" ] || return 0
    pid=
    read -r pid <"$pidfile" || :
    rm -f "$pidfile"
    case $pid in
        '' | *[!0-9]*) return 0 ;;
    esac
    [ "$(/bin/readlink "/proc/$pid/exe" 2>/dev/null)" = "$(/bin/readlink -f "$module")" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 500 ]; do
        /bin/sleep 0.01
        tries=$((tries + 1))
    done
}
start_module() {
    [ -x "$module" ] || return 0
    "$module" --root "$root" --pid-file "$pidfile" >>"$root/var/log/sim-dante.log" 2>&1 </dev/null &
    # The segments are there once the module has written its pid file.
    tries=0
    while [ ! -s "$pidfile" ] && [ "$tries" -lt 500 ]; do
        /bin/sleep 0.01
        tries=$((tries + 1))
    done
}
case $1 in
    start | restart)
        stop_module
        start_module
        printf 'running\n' >"$state"
        ;;
    stop)
        stop_module
        printf 'stopped\n' >"$state"
        ;;
    check)
        current=stopped
        if [ -r "$state" ]; then
            read -r current <"$state" || :
        fi
        [ "$current" = running ] || exit 1
        ;;
esac
)sh";

const char* const kDownload = R"(echo "$me: a simulated board downloads nothing" >&2
)";

// Paths outside the root, paths that climb out of it and options that carry a path are refused;
// relative paths are taken inside the root.
const char* const kFileTool = R"(refuse() {
    echo "$me: refused: $1" >&2
    exit 1
}
for arg in "$@"; do
    case $arg in
        "$root"/*) ;;
        /*) refuse "$arg lies outside the board root" ;;
        -*/*) refuse "$arg carries a path in an option" ;;
    esac
    case /$arg/ in
        */../*) refuse "$arg climbs out of the board root" ;;
    esac
done
@GUARD@[ -x '@HOST@' ] || refuse "the host has no @HOST@"
cd "$root" || exit 1
exec '@HOST@' @FIXED@"$@"
)";

// tar runs programs named in its options (compressor, per-member command, checkpoint action,
// volume script, remote shell) and keeps leading "/" with -P; these are refused in every spelling
// tar takes (abbreviated long options, short clusters, the old-style first word), and an archive
// name with ":" stays a local file instead of naming a remote host.
const char* const kTarGuard = R"(for arg in "$@"; do
    case $arg in
        --ab* | --to-c* | --use* | --checkpoint-* | --inf* | --new-* | --rs* | --rm* | -[!-]*[PIF]*)
            refuse "$arg would run a program or write outside the board root" ;;
    esac
done
case $1 in
    -*) ;;
    *[PIF]*) refuse "$1 would run a program or write outside the board root" ;;
esac
TAR_OPTIONS=--force-local
export TAR_OPTIONS
)";

}  // namespace

std::string StandInScript(const BoardContents::StandIn& standIn)
{
    using BoardContents::StandInKind;
    const std::string path = standIn.path;
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string does = "records the call and does nothing else.";
    std::string extra;
    std::string body;
    std::string fixed;
    std::string guard;
    switch (standIn.kind)
    {
        case StandInKind::Record:
            break;
        case StandInKind::Download:
            does = "records the call and fails; there is nothing to download from.";
            body = kDownload;
            break;
        case StandInKind::Dante:
            does =
                "records the call, keeps the started or stopped state for \"check\" and starts and stops the "
                "fake Dante module of a board made with --dante.";
            body = kDante;
            break;
        case StandInKind::Ssh:
            does = "records the call; the server rewrites the port below.";
            extra = "SERIAL_CLIENT_PORT=22\n";
            break;
        case StandInKind::FileTool:
            does = "records the call, then runs the host's tool inside the board root.";
            body = kFileTool;
            // sed's e, r and w commands would run a command or reach files outside the root.
            fixed = name == "sed" ? "--sandbox " : "";
            guard = name == "tar" ? kTarGuard : "";
            break;
    }
    const std::string text = std::string(kHead) + body + "exit " + std::to_string(standIn.status) + "\n";
    return FillTemplate(text, {{"WHAT", standIn.what},
                               {"PATH", path},
                               {"NAME", name},
                               {"DOES", does},
                               {"EXTRA", extra},
                               {"GUARD", guard},
                               {"FIXED", fixed},
                               {"HOST", path}});
}
