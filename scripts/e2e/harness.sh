#!/usr/bin/env bash
# Drives a program on a private X display fed by a private sound server, for
# end-to-end tests and the demo. Everything a session starts is recorded in
# its folder (pid and start time) and stopped by pid, nothing else is touched.
#
#   harness.sh kind                 the kind of sound server this machine has:
#                                   pulseaudio where it is installed, else
#                                   pipewire ($ONDRELLE_SOUND_SERVER overrides)
#   harness.sh up DIR [options]     start a session in the fresh folder DIR
#       --wm                        run openbox on the display too
#       --display :N|none           use this display instead of starting Xvfb,
#                                   or none at all (a sound server alone)
#       --screen WxHxD              Xvfb screen (default 1280x1024x24)
#       --second-screen WxHxD       a second Xvfb screen, and the session on
#                                   it (DISPLAY :N.1)
#       --monitors N                the Xvfb screen as N RandR monitors side
#                                   by side, of equal width, named M1 .. MN
#                                   (names QT_SCREEN_SCALE_FACTORS can give)
#       --wayland                   run weston on the Xvfb screen, as a client
#                                   of it, and the program as a native
#                                   Wayland client of weston: no DISPLAY
#       --xwayland                  the same with XWayland beside weston: the
#                                   program sees both WAYLAND_DISPLAY and
#                                   DISPLAY, as on a GNOME or KDE desktop
#                                   In both, screenshots and clicks are of the
#                                   compositor's 1024 x 768 output, at the
#                                   top left of the Xvfb screen.
#       --wayland-beside            an X session (Xvfb, or --display) with a
#                                   headless weston beside it: the program
#                                   sees DISPLAY and WAYLAND_DISPLAY both
#       --sound server|pipewire|pulseaudio|missing
#                                   ALSA default = a private sound server of
#                                   the machine's kind (server, the default)
#                                   or of the kind named, or a PCM that does
#                                   not exist
#       --route desktop|plug|pulse  how ALSA's default reaches the server: as
#                                   the desktop routes it (default: PipeWire's
#                                   own ALSA plugin, or the pulse plugin for
#                                   PulseAudio), through PipeWire's plugin
#                                   behind ALSA's plug (PipeWire only), or
#                                   through the pulse plugin
#       --owner PID                 stop the session when PID ends (default:
#                                   the caller)
#       --remove                    and then remove DIR too
#   The server is at 44100 Hz with a null sink "scope" whose monitor is the
#   default source; the session's ALSA configuration is its own, whatever
#   the machine's configuration files hold.
#   harness.sh server DIR stop|cont|kill   signal every process of the
#                                   session's sound server
#   harness.sh pactl DIR ARGS...    pactl against the session's sound server
#   harness.sh play DIR SIGNAL      feed the sound server, replacing what plays:
#       level L R                   a steady sample value on each channel
#       sine AL AR PERIOD [RPERIOD] sines of amplitude AL / AR, PERIOD frames
#                                   long (the right one RPERIOD if given)
#       silence                     zeros
#       demo                        what the demo, the screenshots and the
#                                   benchmarks show: sine 6000 4500 100 147
#       raw FILE                    a raw S16_LE stereo file, over and over
#   harness.sh start DIR [--no-wait] [--env NAME=VALUE]... [PROGRAM ARGS...]
#                                   run the program (default: $ONDRELLE, else
#                                   build/ondrelle) in the session, with only
#                                   the session's display variables and any
#                                   given, and print its X window once it is
#                                   shown (not with --no-wait, nor on native
#                                   Wayland, where it has none)
#   harness.sh find DIR TITLE [SECONDS]      print the id of a shown window
#   harness.sh window DIR           the program's main window
#   harness.sh geometry DIR [WIN]   "WIDTH HEIGHT" of a window's inside
#   harness.sh position DIR [WIN]   "X Y" of a window's inside on the screen
#   harness.sh shot DIR FILE [WIN]  PNG screenshot of a window (default: main;
#                                   on Wayland: the compositor's output)
#   harness.sh click DIR X Y [left|middle|right]   click at X, Y of the main
#                                   window (0, 0 = its top-left inner corner;
#                                   on Wayland: of the compositor's output)
#   harness.sh resize DIR W H       ask for a new inner size of the main window
#   harness.sh drag-resize DIR X1 Y1 X2 Y2   on Wayland: resize the window
#                                   under X1, Y1 by dragging from there to
#                                   X2, Y2 with the compositor's binding
#                                   (Super and the right button)
#   harness.sh key DIR KEY [WIN]    focus a window and press KEY (xdotool name;
#                                   on Wayland: to the compositor's focus)
#   harness.sh close DIR [WIN]      close request through the window manager
#                                   (WM_DELETE_WINDOW to the program)
#   harness.sh state DIR [WIN]      the window's _NET_WM_STATE atoms
#   harness.sh minimise DIR [WIN]   X: minimise a window through the window
#                                   manager, and wait until it is unmapped
#   harness.sh restore DIR [WIN]    X: bring it back, and wait until it is
#                                   mapped
#   harness.sh stop DIR             end the program (TERM, then KILL)
#   harness.sh wait DIR [SECONDS|forever]   wait for the program to end; print
#                                   its exit code (status 1 if it still runs)
#   harness.sh env DIR              the session's environment, NAME=value lines
#   harness.sh down DIR             stop everything the session started
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
self="$here/$(basename "${BASH_SOURCE[0]}")"
# shellcheck source=scripts/qt-tuning.sh
source "$here/../qt-tuning.sh"

die() { echo "harness: $*" >&2; exit 2; }

# --- processes, by pid and start time ---------------------------------------

starttime() {  # pid -> start time in clock ticks; nothing if gone or a zombie
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    # Fields after the name: state is field 3, start time field 22.
    # shellcheck disable=SC2086
    set -- $stat
    [[ $1 != Z && $1 != X ]] || return 0
    echo "${20}"
}

record() {  # dir name pid
    echo "$3 $(starttime "$3")" >"$1/pid/$2"
}

alive() {  # dir name -> true if the recorded process still runs
    local f="$1/pid/$2" pid st
    [[ -f $f ]] || return 1
    read -r pid st <"$f" || return 1
    [[ -n $st && "$(starttime "$pid")" == "$st" ]]
}

stop() {  # dir name: TERM, then KILL after two seconds
    local f="$1/pid/$2" pid st i
    [[ -f $f ]] || return 0
    read -r pid st <"$f" || true
    if alive "$1" "$2"; then
        kill -TERM "$pid" 2>/dev/null || true
        kill -CONT "$pid" 2>/dev/null || true  # a stopped process acts on TERM once it runs
        for ((i = 0; i < 40; i++)); do
            alive "$1" "$2" || break
            sleep 0.05
        done
        if alive "$1" "$2"; then kill -KILL "$pid" 2>/dev/null || true; fi
    fi
    rm -f "$f"
}

pidof_rec() {  # dir name -> pid if alive
    local pid st
    alive "$1" "$2" || return 1
    read -r pid st <"$1/pid/$2"
    echo "$pid"
}

# --- session ----------------------------------------------------------------

session() {  # dir: load the environment
    [[ -f $1/env ]] || die "no session in $1"
    set -a
    # shellcheck disable=SC1091
    source "$1/env"
    set +a
}

deadline_ms() { echo $(($(date +%s%N) / 1000000 + $(awk "BEGIN{printf \"%d\", $1 * 1000}"))); }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Which sound server this machine has; the install script makes the same choice.
sound_kind() {
    if [[ -n ${ONDRELLE_SOUND_SERVER:-} ]]; then
        echo "$ONDRELLE_SOUND_SERVER"
    elif command -v pulseaudio >/dev/null; then
        echo pulseaudio
    else
        echo pipewire
    fi
}

# Waits until `probe` succeeds, while the recorded process `name` lives.
await() {  # dir name seconds what probe...
    local dir=$1 name=$2 end what=$4
    end=$(deadline_ms "$3")
    shift 4
    until "$@" >/dev/null 2>&1; do
        alive "$dir" "$name" || { cat "$dir/sound/$name.log" >&2 2>/dev/null; die "$what: $name ended"; }
        (($(now_ms) < end)) || { cat "$dir/sound/$name.log" >&2 2>/dev/null; die "$what: no answer"; }
        sleep 0.05
    done
}

# The environment every server process runs in: the session's runtime
# folder and a home of its own, so nothing of the user's is read or written.
server_env() {  # dir -> env arguments
    local s=$1/sound
    # None of the caller's displays either: a server module that finds one
    # (PipeWire's X11 bell) would use it.
    echo "-u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY"
    echo "HOME=$s/home XDG_RUNTIME_DIR=$1/run XDG_CONFIG_HOME=$s/config XDG_STATE_HOME=$s/state"
    echo "XDG_DATA_HOME=$s/data XDG_CACHE_HOME=$s/cache PULSE_CLIENTCONFIG=$s/client.conf LC_ALL=C"
}

start_pulseaudio() {  # dir
    local dir=$1 s=$1/sound sock=$1/run/pulse/native
    mkdir -p "$dir/run/pulse"
    # As root too: pulseaudio only warns while its folders are its own.
    # shellcheck disable=SC2046
    env $(server_env "$dir") PULSE_RUNTIME_PATH="$dir/run/pulse" PULSE_STATE_PATH="$s/state" \
        DBUS_SESSION_BUS_ADDRESS=disabled: \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
            --log-target=stderr --disable-shm=yes \
            -L "module-null-sink sink_name=scope rate=44100 channels=2 format=s16le" \
            -L "module-native-protocol-unix auth-anonymous=1 socket=$sock" \
            </dev/null >"$s/sound-pulseaudio.log" 2>&1 &
    record "$dir" sound-pulseaudio $!
    await "$dir" sound-pulseaudio 15 pulseaudio server_pactl "$dir" info
}

start_pipewire() {  # dir
    local dir=$1 s=$1/sound
    mkdir -p "$s/config/pipewire/pipewire.conf.d"
    # The graph runs at 44100 Hz only, so samples arrive as they were sent.
    cat >"$s/config/pipewire/pipewire.conf.d/50-ondrelle-session.conf" <<'EOF'
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
EOF
    # The session manager looks after this session's own nodes only: it must
    # not probe, reserve or set up the machine's sound cards, cameras or
    # Bluetooth devices, which belong to the user's own sound server.
    mkdir -p "$s/config/wireplumber/main.lua.d" "$s/config/wireplumber/bluetooth.lua.d"
    printf '%s\n' "alsa_monitor.enabled = false" "v4l2_monitor.enabled = false" "libcamera_monitor.enabled = false" \
        >"$s/config/wireplumber/main.lua.d/51-ondrelle-session.lua"
    echo "bluez_monitor.enabled = false" >"$s/config/wireplumber/bluetooth.lua.d/51-ondrelle-session.lua"
    # WirePlumber needs a session bus; this one is the session's own.
    dbus-daemon --session --address="unix:path=$dir/run/bus" --nofork --nopidfile --nosyslog \
        </dev/null >"$s/sound-bus.log" 2>&1 &
    record "$dir" sound-bus $!
    await "$dir" sound-bus 10 dbus-daemon test -S "$dir/run/bus"
    local bus="DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus" name
    for name in pipewire wireplumber pipewire-pulse; do
        # shellcheck disable=SC2046
        env $(server_env "$dir") "$bus" PIPEWIRE_RUNTIME_DIR="$dir/run" PULSE_RUNTIME_PATH="$dir/run/pulse" \
            "$name" </dev/null >"$s/sound-$name.log" 2>&1 &
        record "$dir" "sound-$name" $!
        [[ $name != pipewire ]] || await "$dir" sound-pipewire 10 pipewire test -S "$dir/run/pipewire-0"
    done
    await "$dir" sound-pipewire-pulse 15 pipewire-pulse server_pactl "$dir" info
    server_pactl "$dir" load-module module-null-sink sink_name=scope rate=44100 channels=2 format=s16le >/dev/null
}

server_pactl() {  # dir args...
    local dir=$1
    shift
    PULSE_SERVER="unix:$dir/run/pulse/native" PULSE_CLIENTCONFIG="$dir/sound/client.conf" pactl "$@"
}

# On PipeWire the default is kept by the session manager, which may not be
# ready yet (pactl then says "Not supported"), and settles it a moment later.
make_scope_default() {  # dir
    server_pactl "$1" set-default-source scope.monitor && [[ "$(server_pactl "$1" get-default-source)" == scope.monitor ]]
}

start_sound() {  # dir kind route alsaconf
    local dir=$1 kind=$2 route=$3 conf=$4 alsa_top=/usr/share/alsa
    mkdir -p "$dir/sound/home" "$dir/sound/state"
    # Clients never start a server of their own, and keep their cookie in
    # the session, not in the caller's home.
    printf 'autospawn = no\ncookie-file = %s\n' "$dir/sound/cookie" >"$dir/sound/client.conf"
    "start_$kind" "$dir"
    await "$dir" "sound-$kind" 15 "default source" make_scope_default "$dir"
    {
        echo "SOUND_SERVER=$kind"
        echo "PULSE_SERVER=unix:$dir/run/pulse/native"
        echo "PULSE_CLIENTCONFIG=$dir/sound/client.conf"
        [[ $kind != pipewire ]] || echo "PIPEWIRE_RUNTIME_DIR=$dir/run"
    } >>"$dir/env"
    if [[ $kind == pipewire && $route != pulse ]]; then
        # The route pipewire-alsa puts in place on a desktop, from its own files.
        local f
        for f in 50-pipewire.conf 99-pipewire-default.conf; do
            [[ -f $alsa_top/alsa.conf.d/$f ]] || die "no $alsa_top/alsa.conf.d/$f: is pipewire-alsa installed?"
            echo "<$alsa_top/alsa.conf.d/$f>" >>"$conf"
        done
        [[ $route == desktop ]] || printf 'pcm.!default {\n  type plug\n  slave.pcm "pipewire"\n}\n' >>"$conf"
    else
        printf 'pcm.!default {\n  type pulse\n  server "unix:%s"\n}\nctl.!default {\n  type pulse\n  server "unix:%s"\n}\n' \
            "$dir/run/pulse/native" "$dir/run/pulse/native" >>"$conf"
    fi
}

# The colour of weston's background, RRGGBB.
weston_background=202020

# weston as a client of the session's X display, its output a window at the
# top left of the screen; with XWayland beside it when asked; or headless,
# a Wayland display beside the X one.
start_weston() {  # dir native|xwayland|beside
    local dir=$1 mode=$2 log=$1/weston.log
    # No panel, screen lock, idle blanking or animations: nothing but the
    # program's window changes what the output shows.
    printf '%s\n' "[core]" "idle-time=0" "[shell]" "panel-position=none" "locking=false" "animation=none" \
        "startup-animation=none" "close-animation=none" "focus-animation=none" "background-color=0xff$weston_background" >"$dir/weston.ini"
    local args=(--use-pixman --width=1024 --height=768 --socket=wayland-ondrelle "--config=$dir/weston.ini")
    if [[ $mode == beside ]]; then args+=(--backend=headless-backend.so); else args+=(--backend=x11-backend.so); fi
    [[ $mode == xwayland ]] && args+=(--xwayland)
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" weston "${args[@]}" </dev/null >"$log" 2>&1 &
    record "$dir" weston $!
    local end; end=$(deadline_ms 15)
    until [[ -S $dir/run/wayland-ondrelle ]] && grep -q "launching '.*weston-desktop-shell'" "$log" 2>/dev/null; do
        alive "$dir" weston || { cat "$log" >&2; die "weston did not start"; }
        (($(now_ms) < end)) || { cat "$log" >&2; die "weston does not answer"; }
        sleep 0.05
    done
    echo "WAYLAND_DISPLAY=wayland-ondrelle" >>"$dir/env"
    if [[ $mode == xwayland ]]; then
        local xdisplay=""
        until [[ -n $xdisplay ]]; do
            xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" | head -n1)
            (($(now_ms) < end)) || { cat "$log" >&2; die "weston started no XWayland"; }
            [[ -n $xdisplay ]] || sleep 0.05
        done
        echo "DISPLAY=$xdisplay" >>"$dir/env"
        echo "SESSION_KIND=xwayland" >>"$dir/env"
    elif [[ $mode == native ]]; then
        echo "SESSION_KIND=wayland" >>"$dir/env"
    fi
    [[ $mode == beside ]] && return
    # weston's pointer starts mid-output: out of the way of the pictures.
    leave_output
    # The shell draws the background a moment after it is launched: until
    # then a screenshot would not show what windows come up over.
    until output_drawn; do
        (($(now_ms) < end)) || { cat "$log" >&2; die "weston does not draw its output"; }
        sleep 0.05
    done
}

# The output shows its background nearly everywhere: all but the pointer.
output_drawn() {
    local shown
    shown=$(output_shot png:- |
        convert png:- -fill white -opaque "#$weston_background" -fill black +opaque white -format '%[fx:mean]' info:) || return 1
    awk -v m="$shown" 'BEGIN {exit !(m > 0.99)}'
}

# openbox takes the selection before it manages windows, and a window mapped
# in between can stay unmanaged for good. A window of the harness's own,
# mapped again until openbox frames it, shows that it is past that.
wm_manages() {  # deadline
    local end=$1 name="ondrelle-wm-probe-$$" probe win="" tries=0
    xev -name "$name" -geometry 1x1+0+0 >/dev/null 2>&1 &
    probe=$!
    until [[ -n $win ]] && xprop -id "$win" WM_STATE 2>/dev/null | grep -q 'window state: Normal'; do
        (($(now_ms) < end)) || { kill "$probe"; die "openbox manages no window"; }
        [[ -n $win ]] || win=$(xdotool search --name "^$name\$" 2>/dev/null | head -n1) || true
        if [[ -n $win ]] && ((++tries % 10 == 0)); then xdotool windowmap "$win" 2>/dev/null || true; fi
        sleep 0.05
    done
    kill "$probe"
    wait "$probe" 2>/dev/null || true
}

# The screen cut into monitors before any client comes, so that the window
# manager and the program see them from the start. The first takes over the
# screen's one output, whose own monitor would else cover them all.
set_monitors() {  # count WxHxD
    local n=$1 w h output i width mm
    w=${2%%x*} h=${2#*x}
    h=${h%%x*}
    width=$((w / n))
    ((width > 0)) || die "up: a screen $w wide cannot hold $n monitors"
    output=$(xrandr | awk '$2 == "connected" {print $1; exit}')
    [[ -n $output ]] || die "up: the screen has no output for monitors"
    # Sizes in millimetres at the screen's 96 dpi.
    mm="$((width * 254 / 960))x$h/$((h * 254 / 960))"
    for ((i = 0; i < n; i++)); do
        xrandr --setmonitor "M$((i + 1))" "$width/$mm+$((i * width))+0" "$( ((i == 0)) && echo "$output" || echo none)" >/dev/null
    done
    [[ $(xrandr --listactivemonitors | sed -n 's/^Monitors: //p') == "$n" ]] || die "up: the screen did not take $n monitors"
}

cmd_up() {
    local dir=$1 wm=0 display="" screen=1280x1024x24 second="" monitors="" sound=server route=desktop owner=$PPID remove=0 wayland="" beside=0
    shift
    while (($#)); do
        case $1 in
            --wm) wm=1 ;;
            --display) display=$2; shift ;;
            --screen) screen=$2; shift ;;
            --second-screen) second=$2; shift ;;
            --monitors) monitors=$2; shift ;;
            --sound) sound=$2; shift ;;
            --route) route=$2; shift ;;
            --wayland) wayland=${wayland:-native} ;;
            --xwayland) wayland=xwayland ;;
            --wayland-beside) beside=1 ;;
            --owner) owner=$2; shift ;;
            --remove) remove=1 ;;
            *) die "up: unknown option $1" ;;
        esac
        shift
    done
    [[ $sound == server ]] && sound=$(sound_kind)
    [[ $sound =~ ^(pipewire|pulseaudio|missing)$ ]] || die "up: unknown sound $sound"
    [[ $route =~ ^(desktop|plug|pulse)$ ]] || die "up: unknown route $route"
    # The folder's path goes into commands, the session's environment file
    # and ALSA's list of configuration files: plain characters only, so that
    # none of them can change what those do.
    [[ $dir == /* ]] || dir=$PWD/$dir
    [[ $dir =~ ^[A-Za-z0-9_./+@%,-]+$ ]] ||
        die "folder names of other characters than letters, digits and _./+@%,- are not supported"
    # With --remove the folder goes with the session: a fresh one only.
    [[ $remove == 0 || ! -e $dir || -z $(ls -A "$dir") ]] || die "up: --remove needs a fresh folder, and $dir holds files"
    [[ -z $wayland || -z $display ]] || die "up: --wayland runs on a display of its own"
    [[ -z $second || -z $display ]] || die "up: --second-screen is of the harness's own Xvfb"
    [[ -z $wayland || $wm == 0 ]] || die "up: weston is the window manager with --wayland"
    [[ -z $monitors || $monitors =~ ^[1-9][0-9]?$ ]] || die "up: --monitors takes a count from 1 to 99"
    [[ -z $monitors || -z $display$second$wayland ]] || die "up: --monitors is of the harness's own single-screen X session"
    [[ -z $wayland || $beside == 0 ]] || die "up: --wayland-beside is for X sessions"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [[ ! -e $dir/env ]] || die "$dir already holds a session"
    mkdir -p "$dir/pid" "$dir/run" "$dir/home" "$dir/sound"
    chmod 700 "$dir/run"
    : >"$dir/env"

    # Whatever happens from here on, a failed start leaves nothing running.
    # shellcheck disable=SC2064
    trap "cmd_down '$dir' >/dev/null 2>&1" EXIT

    # The watcher ends the session when its owner goes, however it goes; in a
    # session of its own, a signal to the owner's process group spares it.
    # It lets this start finish first.
    record "$dir" up $$
    setsid "$self" _watch "$dir" "$owner" "$remove" </dev/null >/dev/null 2>&1 &
    record "$dir" watcher $!

    if [[ -z $display ]]; then
        rm -f "$dir/display"
        local screens=(-screen 0 "$screen")
        [[ -z $second ]] || screens+=(-screen 1 "$second")
        Xvfb -displayfd 3 "${screens[@]}" -dpi 96 -nolisten tcp -noreset \
            3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
        record "$dir" xvfb $!
        local end; end=$(deadline_ms 10)
        until grep -q '^[0-9]' "$dir/display" 2>/dev/null; do
            alive "$dir" xvfb || { cat "$dir/xvfb.log" >&2; die "Xvfb did not start"; }
            (($(now_ms) < end)) || die "Xvfb gave no display number"
            sleep 0.05
        done
        display=":$(head -n1 "$dir/display")"
        [[ -z $second ]] || display+=.1
        # A private display has no desktop bus to talk to.
        echo "DBUS_SESSION_BUS_ADDRESS=disabled:" >>"$dir/env"
    fi
    if [[ $display != none ]]; then
        export DISPLAY=$display
        local end; end=$(deadline_ms 10)
        until xdpyinfo >/dev/null 2>&1; do
            (($(now_ms) < end)) || die "display $display does not answer"
            sleep 0.05
        done
        # Screenshots and input go to this display; the program's displays
        # follow.
        echo "SCREEN_DISPLAY=$display" >>"$dir/env"
        [[ -z $monitors ]] || set_monitors "$monitors" "$screen"
        if [[ -n $wayland ]]; then
            start_weston "$dir" "$wayland"
        else
            echo "DISPLAY=$display" >>"$dir/env"
            echo "SESSION_KIND=x11" >>"$dir/env"
            ((beside == 0)) || start_weston "$dir" beside
        fi
    elif ((wm)); then
        die "up: --wm needs a display"
    fi

    if ((wm)); then
        HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache" \
            XDG_DATA_HOME="$dir/home/.local/share" openbox --sm-disable </dev/null >"$dir/openbox.log" 2>&1 &
        record "$dir" wm $!
        end=$(deadline_ms 10)
        # openbox is up once it owns the screen's window-manager selection.
        until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
            alive "$dir" wm || { cat "$dir/openbox.log" >&2; die "openbox did not start"; }
            (($(now_ms) < end)) || die "openbox did not take the screen"
            sleep 0.05
        done
        wm_manages "$(deadline_ms 15)"
    fi

    # The session's ALSA configuration is complete and its own: the system's
    # alsa.conf without the hooks that would load the machine's conf.d,
    # /etc/asound.conf and ~/.asoundrc after it, then the route below.
    local alsaconf="$dir/asound.conf" alsa_top=/usr/share/alsa
    [[ -f $alsa_top/alsa.conf ]] || die "no $alsa_top/alsa.conf"
    echo '!@hooks []' >"$alsaconf"
    if [[ $sound == missing ]]; then
        echo 'pcm.!default "ondrelle_no_such_pcm"' >>"$alsaconf"
    else
        start_sound "$dir" "$sound" "$route" "$alsaconf"
    fi
    {
        echo "ALSA_CONFIG_PATH=$alsa_top/alsa.conf:$alsaconf"
        echo "XDG_RUNTIME_DIR=$dir/run"
    } >>"$dir/env"
    rm -f "$dir/pid/up"
    trap - EXIT
    echo "$dir"
}

cmd__watch() {  # dir owner remove
    local dir=$1 owner=$2
    # An owner that is a zombie has ended: its parent may be slow to reap it.
    while [[ -n $(starttime "$owner") && -f $dir/env ]]; do sleep 0.25; done
    # An owner gone while the session still comes up: what `up` started
    # after a stop now would run on unrecorded, so it finishes first.
    while alive "$dir" up; do sleep 0.1; done
    if [[ -f $dir/env ]]; then
        cmd_down "$dir" >/dev/null 2>&1
        [[ ${3:-0} == 1 ]] && rm -rf "$dir"
    fi
    exit 0
}

# The sound server's own processes, clients of the core first.
sound_processes="sound-pipewire-pulse sound-wireplumber sound-pipewire sound-pulseaudio"

cmd_down() {
    local dir=$1 name
    [[ -d $dir/pid ]] || return 0
    for name in program player feeder wm weston $sound_processes sound-bus xvfb; do stop "$dir" "$name"; done
    rm -f "$dir/env" "$dir/feed"
    # The watcher last, unless this is the watcher itself.
    if [[ -f $dir/pid/watcher ]]; then
        local pid st
        read -r pid st <"$dir/pid/watcher" || true
        if [[ $pid != "$BASHPID" ]]; then stop "$dir" watcher; else rm -f "$dir/pid/watcher"; fi
    fi
}

# --- sound ------------------------------------------------------------------

feeder() {  # signal args -> the command that writes it, endless raw S16_LE stereo, in $feed
    case $1 in
        demo) feeder sine 6000 4500 100 147 ;;
        level)
            feed=(perl -e '$b = pack("s<s<", $ARGV[0], $ARGV[1]) x 4096; print $b while 1' -- "$2" "$3") ;;
        silence)
            feed=(perl -e '$b = "\0" x 16384; print $b while 1') ;;
        sine)
            # Samples rounded to the nearest integer: with a period that is a
            # multiple of 4 the peaks are exactly +A and -A. The buffer holds
            # whole periods of both channels, so it repeats without a seam.
            feed=(perl -e 'use POSIX; my ($al, $ar, $pl, $pr) = @ARGV; my $pi = 4 * atan2(1, 1);
                     my ($a, $b) = ($pl, $pr); ($a, $b) = ($b, $a % $b) while $b; my $len = $pl * $pr / $a;
                     my $buf = "";
                     for my $n (0 .. $len - 1) {
                       $buf .= pack("s<s<", POSIX::floor($al * sin(2 * $pi * $n / $pl) + 0.5),
                                            POSIX::floor($ar * sin(2 * $pi * $n / $pr) + 0.5)); }
                     $buf x= int(16384 / $len) + 1; print $buf while 1' -- "$2" "$3" "$4" "${5:-$4}") ;;
        raw)
            feed=(perl -e 'local $/; open(my $f, "<", $ARGV[0]) or die; my $d = <$f>; die "empty\n" unless length $d;
                     print $d while 1' -- "$2") ;;
        *) die "play: unknown signal $1" ;;
    esac
}

cmd_play() {
    local dir=$1
    shift
    session "$dir"
    [[ -n ${SOUND_SERVER:-} ]] || die "play: this session has no sound server"
    case $1 in
        level) (($# == 3)) || die "play level L R" ;;
        sine) (($# == 4 || $# == 5)) || die "play sine AL AR PERIOD [RPERIOD]" ;;
        silence | demo) (($# == 1)) || die "play $1" ;;
        raw) (($# == 2)) && [[ -f $2 ]] || die "play raw FILE" ;;
        *) die "play: unknown signal $1" ;;
    esac
    stop "$dir" player
    stop "$dir" feeder
    rm -f "$dir/feed"
    mkfifo "$dir/feed"
    # The fifo's back-pressure paces the endless feeder at paplay's speed.
    paplay --raw --format=s16le --rate=44100 --channels=2 --device=scope --latency-msec=400 \
        <"$dir/feed" >>"$dir/paplay.log" 2>&1 &
    record "$dir" player $!
    local feed
    feeder "$@"
    "${feed[@]}" >"$dir/feed" 2>/dev/null </dev/null &
    record "$dir" feeder $!
}

cmd_server() {  # dir stop|cont|kill
    local dir=$1 sig name pid any=0
    case ${2:-} in
        stop) sig=STOP ;;
        cont) sig=CONT ;;
        kill) sig=KILL ;;
        *) die "server: stop, cont or kill" ;;
    esac
    for name in $sound_processes; do
        pid=$(pidof_rec "$dir" "$name") || continue
        kill "-$sig" "$pid"
        any=1
    done
    ((any)) || die "server: this session has no sound server running"
    if [[ $sig == KILL ]]; then
        for name in $sound_processes; do
            while alive "$dir" "$name"; do sleep 0.01; done
        done
    fi
}

cmd_pactl() {  # dir args...
    local dir=$1
    shift
    session "$dir"
    [[ -n ${SOUND_SERVER:-} ]] || die "pactl: this session has no sound server"
    server_pactl "$dir" "$@"
}

# --- the program ------------------------------------------------------------

cmd_start() {
    local dir=$1 prog nowait=0 extra=()
    shift
    while :; do
        case ${1:-} in
            --no-wait) nowait=1; shift ;;
            --env) extra+=("$2"); shift 2 ;;
            *) break ;;
        esac
    done
    # Which displays the program sees, how Qt picks among them and scales
    # and styles for them, is the session's alone, not the caller's.
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM "${qt_tuning_vars[@]}"
    session "$dir"
    if (($#)); then prog=$1; shift; else prog=${ONDRELLE:-$here/../../build/ondrelle}; fi
    [[ -x $prog ]] || die "start: no program at $prog"
    ! alive "$dir" program || die "start: the program already runs"
    rm -f "$dir/program.rc" "$dir/program.pid" "$dir/window"
    [[ ${SESSION_KIND:-} == wayland ]] && nowait=1
    # A shell of our own waits for the program and keeps its exit code.
    (
        unset SCREEN_DISPLAY SESSION_KIND
        ((${#extra[@]} == 0)) || export "${extra[@]}"
        "$prog" "$@" </dev/null >"$dir/program.log" 2>&1 &
        echo "$!" >"$dir/program.pid"
        wait "$!" && rc=0 || rc=$?
        echo "$rc" >"$dir/program.rc.new"
        mv "$dir/program.rc.new" "$dir/program.rc"
    ) </dev/null >/dev/null 2>&1 &
    local end; end=$(deadline_ms 5)
    until [[ -s $dir/program.pid ]]; do
        (($(now_ms) < end)) || die "start: the program did not start"
        sleep 0.01
    done
    record "$dir" program "$(cat "$dir/program.pid")"
    ((nowait == 0)) || return 0
    local win
    win=$(cmd_find "$dir" '^Ondrelle$' 15) || {
        cat "$dir/program.log" >&2
        die "start: no window \"Ondrelle\" appeared"
    }
    echo "$win" >"$dir/window"
    echo "$win"
}

cmd_find() {  # dir title-regex [seconds]
    local dir=$1 title=$2 secs=${3:-10} id end
    session "$dir"
    end=$(deadline_ms "$secs")
    while :; do
        # xdotool matches names without regard to case; we do not.
        for id in $(xdotool search --onlyvisible --name "$title" 2>/dev/null || true); do
            if [[ "$(xdotool getwindowname "$id" 2>/dev/null)" =~ $title ]]; then
                echo "$id"
                return 0
            fi
        done
        (($(now_ms) < end)) || return 1
        sleep 0.05
    done
}

mainwin() {
    [[ -s $1/window ]] || die "no program window in this session"
    cat "$1/window"
}

# An empty id would make import wait for a click on some window.
checkwin() { [[ $1 =~ ^(0x[0-9a-fA-F]+|[0-9]+)$ ]] || die "not a window id: '$1'"; }

cmd_window() { mainwin "$1"; }

cmd_geometry() {
    local dir=$1 win=${2:-}
    session "$dir"
    [[ -n $win ]] || win=$(mainwin "$dir")
    checkwin "$win"
    xwininfo -id "$win" | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print w, h}'
}

# On Wayland, where the compositor's output is on the screen.
output_geometry=1024x768+0+0
# The compositor's output as an image, to FILE (an ImageMagick name).
output_shot() { DISPLAY=${SCREEN_DISPLAY:-$DISPLAY} import -silent -window root -crop "$output_geometry" +repage "$1"; }
on_wayland() { [[ ${SESSION_KIND:-} == wayland || ${SESSION_KIND:-} == xwayland ]]; }

cmd_position() {
    local dir=$1 win=${2:-}
    session "$dir"
    [[ -n $win ]] || win=$(mainwin "$dir")
    checkwin "$win"
    xwininfo -id "$win" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4} END {print x, y}'
}

cmd_shot() {
    local dir=$1 file=$2 win=${3:-}
    session "$dir"
    if on_wayland; then
        output_shot "png:$file.new"
    else
        [[ -n $win ]] || win=$(mainwin "$dir")
        checkwin "$win"
        import -silent -window "$win" "png:$file.new"
    fi
    mv "$file.new" "$file"
}

# weston follows the X pointer over its window by its moves, from where it
# last came in: come in afresh at the place, so weston's pointer is exactly
# there. (No --sync: a move to where the pointer already is would wait for
# a motion that never comes; the server keeps the events in order anyway.)
outside_output() { xdotool getdisplaygeometry | awk '{print $1 - 1, $2 - 1}'; }
enter_output_at() {  # x y
    # shellcheck disable=SC2046
    xdotool mousemove $(outside_output)
    xdotool mousemove "$1" "$2"
}
# Out of the picture: weston's pointer to the output's far corner, then
# away.
leave_output() {
    xdotool mousemove 1023 767
    # shellcheck disable=SC2046
    xdotool mousemove $(outside_output)
}

cmd_click() {
    local dir=$1 x=$2 y=$3 button
    session "$dir"
    case ${4:-left} in
        left) button=1 ;;
        middle) button=2 ;;
        right) button=3 ;;
        *) die "click: unknown button $4" ;;
    esac
    if on_wayland; then
        export DISPLAY=$SCREEN_DISPLAY
        enter_output_at "$x" "$y"
        xdotool click "$button"
        leave_output
        return
    fi
    local win; win=$(mainwin "$dir")
    checkwin "$win"
    xdotool mousemove --sync --window "$win" "$x" "$y" click "$button"
}

cmd_drag-resize() {
    local dir=$1 x1=$2 y1=$3 x2=$4 y2=$5
    session "$dir"
    on_wayland || die "drag-resize: only on Wayland"
    export DISPLAY=$SCREEN_DISPLAY
    enter_output_at "$x1" "$y1"
    xdotool keydown super mousedown 3
    # One move: one new size for the window, so a test knows every size the
    # program went through.
    sleep 0.05
    xdotool mousemove "$x2" "$y2"
    sleep 0.05
    xdotool mouseup 3 keyup super
    leave_output
}

cmd_resize() {
    local dir=$1 w=$2 h=$3 win
    session "$dir"
    win=$(mainwin "$dir")
    checkwin "$win"
    local before; before=$(cmd_geometry "$dir" "$win")
    xdotool windowsize "$win" "$w" "$h"
    # The window manager may hold the size to the window's limits: wait for a
    # change, or give up quietly after a moment (the size may not change).
    local end; end=$(deadline_ms 2)
    while [[ "$(cmd_geometry "$dir" "$win")" == "$before" ]] && (($(now_ms) < end)); do sleep 0.05; done
}

cmd_key() {
    local dir=$1 key=$2 win=${3:-}
    session "$dir"
    if on_wayland; then
        # To the compositor, which gives it to the window it has focused.
        export DISPLAY=$SCREEN_DISPLAY
        xdotool windowfocus --sync "$(xdotool search --class '^Weston Compositor$' | head -n1)"
        xdotool key --clearmodifiers "$key"
        return
    fi
    [[ -n $win ]] || win=$(mainwin "$dir")
    checkwin "$win"
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    xdotool key --clearmodifiers "$key"
}

cmd_close() {
    local dir=$1 win=${2:-}
    session "$dir"
    [[ -n $win ]] || win=$(mainwin "$dir")
    checkwin "$win"
    wmctrl -i -c "$win"
}

cmd_state() {
    local dir=$1 win=${2:-}
    session "$dir"
    [[ -n $win ]] || win=$(mainwin "$dir")
    checkwin "$win"
    xprop -id "$win" _NET_WM_STATE | sed -n 's/^.*= *//p' | tr -d ' ' | tr ',' '\n'
}

# xdotool's COMMAND --sync on a window (default: the main one).
sync_window() {  # command dir [win]
    local what=$1 dir=$2 win=${3:-}
    session "$dir"
    [[ -n $win ]] || win=$(mainwin "$dir")
    checkwin "$win"
    xdotool "$what" --sync "$win"
}

cmd_minimise() { sync_window windowminimize "$@"; }
# A map request for an iconic window: the manager makes it normal again.
cmd_restore() { sync_window windowmap "$@"; }

cmd_wait() {
    local dir=$1 secs=${2:-10} end
    [[ -f $dir/program.pid || -f $dir/program.rc ]] || die "wait: no program was started in $dir"
    [[ $secs == forever ]] && end=-1 || end=$(deadline_ms "$secs")
    until [[ -f $dir/program.rc ]]; do
        ((end < 0)) && { sleep 0.2; continue; }
        (($(now_ms) < end)) || return 1
        sleep 0.02
    done
    cat "$dir/program.rc"
}

cmd_stop() {
    stop "$1" program
    # The shell that waited for the program writes its exit code next: a
    # start right after this must not find that code late, as its own.
    [[ ! -f $1/program.pid ]] || cmd_wait "$1" 5 >/dev/null || true
}

cmd_env() { cat "$1/env"; }

[[ ${1:-} == kind ]] && { sound_kind; exit 0; }
(($# >= 2)) || { sed -n '2,/^set -e/p' "$self" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
cmd=$1
shift
case $cmd in
    up | down | server | pactl | play | start | find | window | geometry | position | shot | click | resize | drag-resize | key | close | state | minimise | restore | stop | wait | env | _watch)
        "cmd_$cmd" "$@" ;;
    *) die "unknown command $cmd" ;;
esac
# Never read on: this file may have changed under a long-running command.
exit 0
