# Shared by bench/program-load and bench/soak (sourced, not run): a private
# Xvfb (1280 x 800) and loopback sound server, layouts written as settings,
# the built program started with --stats and stopped normally.
# Needs: $top (the repository), $rig (an empty temporary directory).

rig_start() {
  VELTRANE_XVFB_SCREEN=1280x800x24 "$top/scripts/xvfb-ctl" start "$rig" >/dev/null
  set -a; source "$rig/xvfb.env"; set +a
  "$top/scripts/loopback-server" start "$rig" >/dev/null
  source "$rig/loopback.env"
  sox -q -n -r 48000 -c 2 -b 16 "$rig/pink.wav" synth 30 pinknoise vol 0.5
  export QT_QPA_PLATFORM=xcb
  app_pid="" player_pid=""
}

rig_stop() {
  [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null || true
  [ -n "${player_pid:-}" ] && kill "$player_pid" 2>/dev/null || true
  "$top/scripts/loopback-server" stop "$rig" >/dev/null 2>&1 || true
  "$top/scripts/xvfb-ctl" stop "$rig" >/dev/null 2>&1 || true
  rm -rf "$rig"
}

find_program() {
  local b
  for b in "$@" "$top/build-release" "$top/build"; do
    [ -n "$b" ] && [ -x "$b/src/veltrane" ] && { echo "$b/src/veltrane"; return 0; }
  done
  echo "no built program (run ./run or ./test first, or give -b)" >&2
  return 1
}

# write_layout CONF "TYPE KEY=VALUE ..." ...: one dock per argument.
write_layout() {
  local conf=$1; shift
  mkdir -p "$(dirname "$conf")"
  local names="" i=0 dock type settings kv
  for _ in "$@"; do names+="${names:+, }Dock $i"; i=$((i + 1)); done
  {
    echo "[Docks]"
    echo "dockNames=$names"
    i=0
    for dock in "$@"; do
      read -r type settings <<<"$dock"
      echo "Dock%20$i\\type=$type"
      for kv in $settings; do echo "Dock%20$i\\${kv%%=*}=${kv#*=}"; done
      i=$((i + 1))
    done
  } >"$conf"
}

# The heaviest setting of each view, as "registry-id key=value ...".
heaviest() {
  case $1 in
  scope) echo "1 timeRange=1000" ;;
  spectrum) echo "2 fftSize=0 responseTime=0" ;;
  spectrogram) echo "3 fftSize=0 timeRange=0.1" ;;
  octave) echo "4 bandsPerOctave=4 response_time=0" ;;
  generator) echo "5" ;;
  delay) echo "6 delay_range=1000" ;;
  longlevels) echo "7 TimeMax=3600 RespTime=1" ;;
  pitch) echo "8 duration=600 min_freq=10 max_freq=24000" ;;
  *) return 1 ;;
  esac
}

play_noise() {
  ( while true; do paplay -d "$VELTRANE_LOOPBACK_SINK" "$rig/pink.wav" 2>/dev/null || exit 0; done ) &
  player_pid=$!
}

stop_noise() {
  [ -n "$player_pid" ] && { kill "$player_pid" 2>/dev/null || true; wait "$player_pid" 2>/dev/null || true; }
  player_pid=""
}

# start_program HOME EXE WARMUP: the program with its settings and log under
# HOME; returns once its statistics count (WARMUP seconds after start-up).
start_program() {
  local home=$1 exe=$2 warmup=$3
  XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache VELTRANE_RUN_MODE=development \
    "$exe" --no-splash --stats="$warmup" >"$home/out.txt" 2>&1 &
  app_pid=$!
  program_log=$home/cache/Veltrane/log/veltrane.log.txt
  wait_for_log "Display statistics: counting" $((warmup + 60))
}

# wait_for_log TEXT SECONDS
wait_for_log() {
  local i
  for i in $(seq 1 $(($2 * 4))); do
    grep -q "$1" "$program_log" 2>/dev/null && return 0
    kill -0 "$app_pid" 2>/dev/null || { echo "the program exited: $(tail -5 "$program_log" 2>/dev/null)" >&2; return 1; }
    sleep 0.25
  done
  echo "no \"$1\" in the log after $2 s" >&2
  return 1
}

# Stops the program normally; its statistics line goes to $program_stats.
stop_program() {
  kill -TERM "$app_pid"
  wait "$app_pid" || true
  app_pid=""
  program_stats=$(grep -ho "Display statistics over .*" "$program_log" | tail -1 || true)
}
