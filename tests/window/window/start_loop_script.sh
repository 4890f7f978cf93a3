#!/usr/bin/env bash
# Starts the real program again and again, as an operator who closes and
# opens it does, and times how long each start takes to show its named
# window: first one start whose display comes up only a second after it
# (as a virtual X server that resets when its last client leaves turns
# away whoever connects meanwhile), which must wait for the display rather
# than run with a window nowhere on the screen; then ROUNDS starts one
# after another, then AT_ONCE starts side by side
# (each on a copy of the project of its own, all in the one profile), those
# pinned to two cores with a busy loop beside them on each when BUSY is 1.
# Each start must show its window within LIMIT seconds and end on SIGTERM
# (what a session's logout sends) with status 0. "$out/starts.txt" gets one
# "kind<TAB>n<TAB>ms" line a start ("late", "row" or "together"); a start that
# shows no window fails the script with what the display and the program
# were doing. Runs under a virtual X server (the window test's fixture, or
# xvfb-run by hand: scripts/window-start-loop).
# Arguments: the program, the workspace folder, the output folder, then
# ROUNDS (20), AT_ONCE (3), LIMIT (5) and BUSY (1).
set -u
app="$1"; ws="$2"; out="$3"; rounds="${4:-20}"; at_once="${5:-3}"; limit="${6:-5}"; busy="${7:-1}"

. "$(dirname "$0")/../window_script_lib.sh"

: >"$out/starts.txt"
busy_pids=()
pids=()
stop_all() {
  local p
  for p in "${pids[@]}" "${busy_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}" "${busy_pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap stop_all EXIT

now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

# The program's own named window, by its process id ("" while none).
own_window() { xdotool search --pid "$1" --name '^Mossvane$' 2>/dev/null | head -n 1; }

# Fails with what the display and process $1 were doing.
no_window() {
  pid="$1"
  {
    echo "start $2: no Mossvane window of process $1 within $limit s"
    echo "named windows on the display:"
    for other in $(xdotool search --name '.' 2>/dev/null | head -n 20); do
      echo "  $other $(xdotool getwindowname "$other" 2>/dev/null)"
    done
    echo "the display's clients and top windows:"
    xlsclients -l 2>&1 | head -n 20
    xwininfo -root -children 2>&1 | head -n 20
    echo "the program's threads (name, state, kernel wait):"
    for task in /proc/"$1"/task/*; do
      echo "  $(cat "$task/comm" 2>/dev/null) $(cut -d' ' -f3 "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
    done
    command -v gdb >/dev/null && timeout 30 gdb -p "$1" -batch -ex 'thread apply all bt 16' 2>/dev/null |
      grep -E '^(Thread|#)' | head -n 160
  } >&2
  fail 20 "start $2 showed no window within $limit s; see its log start-$2.log"
}

# Starts the program on project $2 (pinned with `taskset -c $3` when set),
# its log to start-$1.log; sets `started`.
launch() {
  local n="$1" project="$2" cpus="${3:-}"
  if [ -n "$cpus" ]; then
    (cd "$project" && exec taskset -c "$cpus" "$app" "$project") >"$out/start-$n.log" 2>&1 &
  else
    (cd "$project" && exec "$app" "$project") >"$out/start-$n.log" 2>&1 &
  fi
  started=$!
  pids+=("$started")
}

# Waits for the windows of processes ${@:3} (started at ms $2), each within
# the limit, and notes each one's time as kind $1.
wait_windows() {
  local kind="$1" since="$2" first="$3"
  shift 3
  local waiting=("$@") n left p shown
  local deadline=$((since + limit * 1000))
  while [ "${#waiting[@]}" -gt 0 ]; do
    left=()
    for p in "${waiting[@]}"; do
      n=$((first + $(index_of "$p")))
      kill -0 "$p" 2>/dev/null || { wait "$p"; fail 21 "start $n ended early with status $? (start-$n.log)"; }
      shown=$(own_window "$p")
      if [ -n "$shown" ]; then
        printf '%s\t%s\t%s\n' "$kind" "$n" "$(($(now_ms) - since))" >>"$out/starts.txt"
      else
        left+=("$p")
      fi
    done
    waiting=("${left[@]}")
    [ "${#waiting[@]}" -eq 0 ] && break
    [ "$(now_ms)" -lt "$deadline" ] || no_window "${waiting[0]}" "$((first + $(index_of "${waiting[0]}")))"
    sleep 0.05
  done
}
# The place of process $1 among the processes of the current batch.
index_of() { local i; for i in "${!batch[@]}"; do [ "${batch[$i]}" = "$1" ] && echo "$i" && return; done; echo 0; }

# Ends processes "$@" as a logout does and checks each ends with status 0
# within 15 s.
end_all() {
  local p deadline status
  for p in "$@"; do kill -TERM "$p"; done
  for p in "$@"; do
    deadline=$((SECONDS + 15))
    while kill -0 "$p" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
    kill -0 "$p" 2>/dev/null && fail 22 "process $p did not end within 15 s of SIGTERM"
    wait "$p"; status=$?
    [ "$status" -eq 0 ] || fail 23 "process $p ended with status $status on SIGTERM"
  done
  pids=()
}

# 0. The display comes up a second after the program starts.
late=100
while [ -e "/tmp/.X$late-lock" ] || [ -e "/tmp/.X11-unix/X$late" ]; do late=$((late + 1 + RANDOM % 50)); done
t0=$(now_ms)
(cd "$ws" && DISPLAY=":$late" exec "$app" "$ws") >"$out/start-0.log" 2>&1 &
started=$!
pids+=("$started")
sleep 1
Xvfb ":$late" -screen 0 1280x1024x24 -nolisten tcp >"$out/late-display.log" 2>&1 &
busy_pids+=("$!")
batch=("$started")
main_display="$DISPLAY"
export DISPLAY=":$late"
deadline=$((t0 + (limit + 1) * 1000))
until [ -n "$(own_window "$started")" ]; do
  kill -0 "$started" 2>/dev/null || { wait "$started"; fail 24 "the start before its display ended with status $? (start-0.log)"; }
  [ "$(now_ms)" -lt "$deadline" ] || no_window "$started" 0
  sleep 0.05
done
printf 'late\t0\t%s\n' "$(($(now_ms) - t0))" >>"$out/starts.txt"
end_all "$started"
export DISPLAY="$main_display"
kill "${busy_pids[0]}" 2>/dev/null; wait "${busy_pids[0]}" 2>/dev/null
busy_pids=()

for ((n = 1; n <= rounds; n++)); do
  t0=$(now_ms)
  launch "$n" "$ws"
  batch=("$started")
  wait_windows row "$t0" "$n" "$started"
  end_all "$started"
done

if [ "$at_once" -gt 0 ]; then
  cpus=""
  if [ "$busy" = 1 ]; then
    cpus="0,1"
    for c in 0 1; do
      taskset -c "$c" bash -c 'while :; do :; done' &
      busy_pids+=("$!")
    done
  fi
  for ((i = 0; i < at_once; i++)); do
    copy="$out/project-$((rounds + 1 + i))"
    rm -rf "$copy"
    cp -a "$ws" "$copy"
  done
  batch=()
  t0=$(now_ms)
  for ((i = 0; i < at_once; i++)); do
    n=$((rounds + 1 + i))
    launch "$n" "$out/project-$n" "$cpus"
    batch+=("$started")
  done
  wait_windows together "$t0" "$((rounds + 1))" "${batch[@]}"
  end_all "${batch[@]}"
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  busy_pids=()
fi
echo 0 >"$out/exit_code.txt"
echo "0 0 0 0" >"$out/geometry.txt"
exit 0
