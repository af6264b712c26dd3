#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A software radio bench: two Dire Wolf TNCs whose audio is cross-wired through
# two PulseAudio null sinks. A plays into a2b and hears b2a; B the other way.
# Every file of a bench lives in its run folder, so benches can run side by side.
#
#   radio_bench.sh up RUN AGWPORT_A AGWPORT_B [MODEM]   start, wait until ready
#                                      (Dire Wolf takes AGW ports 1024 to 49151)
#   radio_bench.sh down RUN                              stop what up started
#
# With RADIO_BENCH_OWNER=PID the bench also stops itself once that process has
# ended, so a test that is killed leaves no daemons behind.
#
# RADIO_BENCH_CHANNEL=shared puts both TNCs on one null sink, air, that each
# plays into and hears: one frequency, where transmissions that overlap
# collide. RADIO_BENCH_PACLEN and RADIO_BENCH_MAXFRAME set both TNCs' PACLEN
# and window (MAXFRAME and EMAXFRAME alike; default 256, and 7 with
# EMAXFRAME 32).
#
# Ready means: both TNCs accept AGW clients and both playback streams have a
# sink latency under 100 ms (right after Dire Wolf opens its audio the null
# sink holds about 1.7 s and a frame sent then is lost). A warm-up frame each
# way is the caller's job, over AGW.
set -euo pipefail

usage() { echo "usage: $0 up RUN AGWPORT_A AGWPORT_B [MODEM] | down RUN" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
run=$(realpath -m "$2")

alive() {  # a process that is neither gone nor a zombie
  local pid=$1
  [ -r "/proc/$pid/stat" ] || return 1
  local state
  state=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] || return 1
  [ "$state" != Z ] && [ "$state" != X ]
}

stop_one() {
  local file=$run/$1.pid
  [ -f "$file" ] || return 0
  local pid
  pid=$(cat "$file")
  if alive "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
    alive "$pid" && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

down() {
  stop_one direwolf-a
  stop_one direwolf-b
  stop_one pulse
}

fail() {
  echo "radio bench: $*" >&2
  for log in "$run"/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  down
  exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

tnc_config() {  # name, input device, output device, mycall, agw port, modem
  cat >"$run/direwolf-$1.conf" <<CONF
ADEVICE pulse:$2 pulse:$3
ARATE 48000
ACHANNELS 1
CHANNEL 0
MYCALL $4
MODEM $6
TXDELAY 30
TXTAIL 5
DWAIT 0
SLOTTIME 1
PERSIST 255
FULLDUP OFF
AGWPORT $5
KISSPORT 0
PACLEN ${RADIO_BENCH_PACLEN:-256}
MAXFRAME ${RADIO_BENCH_MAXFRAME:-7}
EMAXFRAME ${RADIO_BENCH_MAXFRAME:-32}
FRACK 3
RETRY 10
CONF
}

start_tnc() {  # name
  direwolf -t 0 -c "$run/direwolf-$1.conf" </dev/null >"$run/direwolf-$1.log" 2>&1 &
  echo $! >"$run/direwolf-$1.pid"
}

tnc_ready() { grep -q "Ready to accept AGW client application 0" "$run/direwolf-$1.log"; }

# Both playback streams there, and each with a sink latency under 100000 usec.
audio_settled() {
  local latencies
  latencies=$(pactl list sink-inputs 2>/dev/null | sed -n 's/.*Sink Latency: \([0-9]*\) usec.*/\1/p')
  [ "$(echo "$latencies" | grep -c .)" -ge 2 ] || return 1
  for l in $latencies; do [ "$l" -lt 100000 ] || return 1; done
}

up() {
  local port_a=$1 port_b=$2 modem=${3:-9600}
  command -v direwolf >/dev/null || fail "direwolf is not installed"
  command -v pulseaudio >/dev/null || fail "pulseaudio is not installed"
  mkdir -p "$run/home" "$run/xdg"
  chmod 700 "$run/home" "$run/xdg"
  export HOME=$run/home XDG_RUNTIME_DIR=$run/xdg PULSE_SERVER=unix:$run/pulse.sock
  cat >"$run/pulse.pa" <<PA
load-module module-native-protocol-unix socket=$run/pulse.sock auth-anonymous=1
PA
  if [ "${RADIO_BENCH_CHANNEL:-crossed}" = shared ]; then
    echo "load-module module-null-sink sink_name=air rate=48000 channels=1 format=s16le" >>"$run/pulse.pa"
  else
    echo "load-module module-null-sink sink_name=a2b rate=48000 channels=1 format=s16le" >>"$run/pulse.pa"
    echo "load-module module-null-sink sink_name=b2a rate=48000 channels=1 format=s16le" >>"$run/pulse.pa"
  fi
  pulseaudio -n -F "$run/pulse.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --realtime=no --high-priority=no --disable-shm=yes \
    --log-target="file:$run/pulse.log" </dev/null >/dev/null 2>&1 &
  echo $! >"$run/pulse.pid"
  wait_for 50 pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
  if [ "${RADIO_BENCH_CHANNEL:-crossed}" = shared ]; then
    tnc_config a air.monitor air BENCHA "$port_a" "$modem"
    tnc_config b air.monitor air BENCHB "$port_b" "$modem"
  else
    tnc_config a b2a.monitor a2b BENCHA "$port_a" "$modem"
    tnc_config b a2b.monitor b2a BENCHB "$port_b" "$modem"
  fi
  start_tnc a
  start_tnc b
  wait_for 100 tnc_ready a || fail "TNC A is not ready"
  wait_for 100 tnc_ready b || fail "TNC B is not ready"
  wait_for 100 audio_settled || fail "the audio did not settle"
  if [ -n "${RADIO_BENCH_OWNER:-}" ]; then
    (
      while alive "$RADIO_BENCH_OWNER" && [ -f "$run/pulse.pid" ]; do sleep 1; done
      down
    ) </dev/null >/dev/null 2>&1 &
  fi
  echo "radio bench up in $run: TNC A on AGW port $port_a, TNC B on $port_b, $modem bd, ${RADIO_BENCH_CHANNEL:-crossed} channel"
}

case $action in
  up) [ $# -ge 4 ] || usage; mkdir -p "$run"; up "$3" "$4" "${5:-9600}" ;;
  down) down ;;
  *) usage ;;
esac
