#!/usr/bin/env bash
# The management API beside the programs a user would put next to it, in one run on this machine:
# wrk on loopback against korvalen-server (on a board root that korvalen-sim makes) and nginx (one
# worker, a 1 KB static file, a fixed 200 answer to a POST), the time from a write to its event on
# a stream against Redis's keyspace events, and GetVar against a bare std::unordered_map find and
# copy (bench/zel_engine). Prints a table with each ratio and the load average of the run.
#
#   bench/api_peers.sh [BUILD_DIR]      (default build/default; build it first)
#
# The server logs from LOG_LEVEL up (default INFO, the level a unit in service runs at; the
# simulated board's own DEBUG writes a line to its file for every change a component hears of),
# as nginx runs without its access log.
# SECONDS_PER_RUN (default 10) sets how long each wrk run lasts, API_THREADS the server's
# --api-threads (default: its own choice), SERVER another korvalen-server to measure (an older
# build, say) with this checkout's korvalen-sim and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(realpath "${1:-build/default}")

# As root, everything runs in a network namespace of its own, so that the server's fixed ports (the
# RS-232 tunnel's) and the load of wrk meet nothing else on the machine.
if [[ -z ${API_PEERS_NETNS:-} && $(id -u) -eq 0 ]] && command -v ip >/dev/null; then
  ns=api-peers-$$
  if ip netns add "$ns" 2>/dev/null; then
    trap 'ip netns del "$ns"' EXIT
    ip -n "$ns" link set lo up
    ip netns exec "$ns" env API_PEERS_NETNS="$ns" "$0" "$build"
    exit
  fi
fi
server=${SERVER:-$build/server/korvalen-server}
sim=$build/sim/korvalen-sim
engine_bench=$build/bench/zel_engine
seconds=${SECONDS_PER_RUN:-10}

for tool in wrk nginx redis-server redis-cli python3; do
  if ! command -v "$tool" >/dev/null && [[ ! -x /usr/sbin/$tool ]]; then
    echo "api_peers: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done
for program in "$server" "$sim" "$engine_bench"; do
  if [[ ! -x $program ]]; then
    echo "api_peers: $program is missing; build $build first" >&2
    exit 1
  fi
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# In memory when the machine has it: a transaction is answered once its saved value is on disk,
# and what is measured here is the API, not the disk.
tmp=/tmp
if [[ -d /dev/shm && -w /dev/shm ]]; then
  tmp=/dev/shm
fi
work=$(mktemp -d "$tmp/api_peers.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_port() {
  for _ in $(seq 1 300); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "api_peers: nothing listens on port $1" >&2
  exit 1
}

# CPU seconds (user + system) a process has used so far.
cpu_of() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}

# ---- The peers --------------------------------------------------------------------------------
nginx_port=$(free_port)
mkdir -p "$work/nginx/www"
head -c 1024 /dev/zero | tr '\0' 'x' >"$work/nginx/www/file"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx/body;
  server {
    listen 127.0.0.1:$nginx_port backlog=4096;
    root $work/nginx/www;
    location = /fixed { return 200 '{"ops":[]}'; }
  }
}
EOF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/stderr" &
pids+=($!)
nginx_master=$!

redis_port=$(free_port)
redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no --notify-keyspace-events K\$ \
  --dir "$work" >"$work/redis.log" 2>&1 &
pids+=($!)

board=$work/board
"$sim" init --mode encoder "$board" >"$work/sim.log"
log_level=${LOG_LEVEL:-INFO}
sed -i "s/^log4cpp.rootCategory=[A-Z]*/log4cpp.rootCategory=$log_level/" "$board/etc/log4cpp/server-log4cpp.init"
api_port=$(free_port)
server_args=(--root "$board" --listen "127.0.0.1:$api_port" --schema "$repo/schema")
if [[ -n ${API_THREADS:-} ]]; then
  server_args+=(--api-threads "$API_THREADS")
fi
"$server" "${server_args[@]}" >"$work/server.log" 2>&1 &
server_pid=$!
pids+=($server_pid)

wait_port "$nginx_port"
wait_port "$redis_port"
wait_port "$api_port"
for _ in $(seq 1 300); do
  [[ -s $board/var/config/zel/api-token ]] && break
  sleep 0.1
done
token=$(head -n1 "$board/var/config/zel/api-token")
nginx_worker=$(pgrep -P "$nginx_master" | head -n1)
api=http://127.0.0.1:$api_port
auth="Authorization: Bearer $token"
# The server is ready once its data model answers.
for _ in $(seq 1 300); do
  curl -sf -H "$auth" "$api/api/v1/vars?name=unitServerStatus" | grep -q '"1"' && break
  sleep 0.1
done

load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- wrk runs ---------------------------------------------------------------------------------
cat >"$work/txn.lua" <<'EOF'
-- One-operation transactions, each with a value of its own.
local n = 0
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
request = function()
  n = n + 1
  return wrk.format(nil, nil, nil,
    '{"ops":[{"label":"networksettingsHostnameNew","inst":".0","value":"bench-' .. n .. '"}]}')
end
EOF
cat >"$work/post.lua" <<'EOF'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"ops":[{"label":"networksettingsHostnameNew","inst":".0","value":"bench"}]}'
EOF

# run NAME PID CONNECTIONS ARGS...: wrk's report in $work/NAME.txt, the CPU pid used in NAME.cpu.
run() {
  local name=$1 pid=$2 connections=$3
  shift 3
  local threads=$((connections < 4 ? connections : 4))
  local before after
  before=$(cpu_of "$pid")
  wrk -t "$threads" -c "$connections" -d "${seconds}s" --latency "$@" >"$work/$name.txt"
  after=$(cpu_of "$pid")
  echo "$before $after" | awk '{ print $2 - $1 }' >"$work/$name.cpu"
}

rate() { awk '/^Requests\/sec:/ { print $2 }' "$work/$1.txt"; }
count() { awk '/requests in/ { print $1 }' "$work/$1.txt"; }
bad() { awk '/Non-2xx or 3xx responses:/ { n = $5 } /Socket errors:/ { e = $0 } END { print n + 0 }' "$work/$1.txt"; }
# A latency percentile of wrk's report, in microseconds.
percentile() {
  awk -v p="$2" '$1 == p {
      v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
      if (unit == "us") f = 1; else if (unit == "ms") f = 1000; else if (unit == "s") f = 1000000; else f = 1
      print v * f }' "$work/$1.txt"
}
cpu_per_request() { echo "$(cat "$work/$1.cpu") $(count "$1")" | awk '{ printf "%.1f", ($2 > 0 ? $1 * 1e6 / $2 : 0) }'; }

echo "api_peers: korvalen-server $server, pid $server_pid; nginx worker pid $nginx_worker; $seconds s per run" >&2
# Interleaved, so that a change of the machine's load falls on both sides alike.
run ours_get1 "$server_pid" 1 -H "$auth" "$api/api/v1/vars?name=unitStatus"
run nginx_get1 "$nginx_worker" 1 "http://127.0.0.1:$nginx_port/file"
run ours_get16 "$server_pid" 16 -H "$auth" "$api/api/v1/vars?name=unitStatus"
run nginx_get16 "$nginx_worker" 16 "http://127.0.0.1:$nginx_port/file"
run ours_txn16 "$server_pid" 16 -H "$auth" -s "$work/txn.lua" "$api/api/v1/txn"
run nginx_post16 "$nginx_worker" 16 -s "$work/post.lua" "http://127.0.0.1:$nginx_port/fixed"
run ours_get256 "$server_pid" 256 -H "$auth" "$api/api/v1/vars?name=unitStatus"
run nginx_get256 "$nginx_worker" 256 "http://127.0.0.1:$nginx_port/file"

# ---- Write -> event ---------------------------------------------------------------------------
cat >"$work/events.py" <<'EOF'
# The time from a write until its change arrives on an open stream, the same client code for both:
# our event stream and a one-operation transaction, Redis's keyspace event and a SET.
import socket, statistics, sys, time

def connect(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s

def read_until(s, buf, marker):
    while marker not in buf:
        chunk = s.recv(65536)
        if not chunk:
            raise SystemExit("the stream ended")
        buf += chunk
    i = buf.index(marker) + len(marker)
    return buf[:i], buf[i:]

def ours(port, token, n):
    stream = connect(port)
    stream.sendall(("GET /api/v1/events?label=networksettingsHostnameNew HTTP/1.1\r\nHost: x\r\n"
                    "Authorization: Bearer %s\r\n\r\n" % token).encode())
    _, pending = read_until(stream, b"", b": subscribed")
    writer = connect(port)
    answers = b""
    times = []
    for i in range(n):
        body = ('{"ops":[{"label":"networksettingsHostnameNew","inst":".0","value":"event-%d"}]}' % i).encode()
        request = (b"POST /api/v1/txn HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   b"Authorization: Bearer " + token.encode() + b"\r\nContent-Length: " +
                   str(len(body)).encode() + b"\r\n\r\n" + body)
        start = time.perf_counter()
        writer.sendall(request)
        _, pending = read_until(stream, pending, ("event-%d\"" % i).encode())
        times.append(time.perf_counter() - start)
        _, answers = read_until(writer, answers, b"}\n")
    return times

def redis(port, n):
    sub = connect(port)
    sub.sendall(b"SUBSCRIBE __keyspace@0__:bench\r\n")
    _, pending = read_until(sub, b"", b":1\r\n")
    writer = connect(port)
    answers = b""
    times = []
    for i in range(n):
        start = time.perf_counter()
        writer.sendall(b"SET bench event-%d\r\n" % i)
        _, pending = read_until(sub, pending, b"$3\r\nset\r\n")
        times.append(time.perf_counter() - start)
        _, answers = read_until(writer, answers, b"+OK\r\n")
    return times

kind, port, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
times = ours(port, sys.argv[4], n) if kind == "ours" else redis(port, n)
times = sorted(t * 1e6 for t in times[n // 10:])  # the first tenth warms up
print("%.0f %.0f" % (times[len(times) // 2], times[int(len(times) * 0.99)]))
EOF
events=$((seconds * 300))
read -r ours_ev50 ours_ev99 < <(python3 "$work/events.py" ours "$api_port" "$events" "$token")
read -r redis_ev50 redis_ev99 < <(python3 "$work/events.py" redis "$redis_port" "$events")

# ---- GetVar -----------------------------------------------------------------------------------
"$engine_bench" --benchmark_filter='BM_GetVar$|BM_UnorderedMapFindAndCopy$' --benchmark_min_time=1 \
  --benchmark_format=csv 2>/dev/null >"$work/getvar.csv"
getvar_ns() { awk -F, -v name="\"$1\"" '$1 == name { printf "%.1f", $3 }' "$work/getvar.csv"; }

load_end=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- The table --------------------------------------------------------------------------------
ratio() { echo "$1 $2" | awk '{ printf "%.2f", ($2 > 0 ? $1 / $2 : 0) }'; }
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4"; }
echo
echo "| | ours | peer | ratio (ours/peer) |"
echo "|---|---|---|---|"
row "GET one variable, 1 connection" "$(rate ours_get1)/s, p50 $(percentile ours_get1 50%) µs" \
  "nginx $(rate nginx_get1)/s, p50 $(percentile nginx_get1 50%) µs" \
  "$(ratio "$(rate ours_get1)" "$(rate nginx_get1)") (p50 $(ratio "$(percentile ours_get1 50%)" "$(percentile nginx_get1 50%)")×)"
row "GET, 16 connections" "$(rate ours_get16)/s" "nginx $(rate nginx_get16)/s" \
  "$(ratio "$(rate ours_get16)" "$(rate nginx_get16)")"
row "server CPU per GET (16 connections)" "$(cpu_per_request ours_get16) µs" "nginx $(cpu_per_request nginx_get16) µs" \
  "$(ratio "$(cpu_per_request ours_get16)" "$(cpu_per_request nginx_get16)")×"
row "one-operation POST transaction, 16 connections" "$(rate ours_txn16)/s" \
  "nginx fixed 200: $(rate nginx_post16)/s" "$(ratio "$(rate ours_txn16)" "$(rate nginx_post16)")"
row "write → its event on a stream, p50/p99" "$ours_ev50/$ours_ev99 µs" \
  "Redis SET → keyspace event $redis_ev50/$redis_ev99 µs" \
  "$(ratio "$ours_ev50" "$redis_ev50") / $(ratio "$ours_ev99" "$redis_ev99")"
row "GetVar" "$(getvar_ns BM_GetVar) ns" \
  "\`std::unordered_map<std::string,std::string>\` find and copy $(getvar_ns BM_UnorderedMapFindAndCopy) ns" \
  "$(ratio "$(getvar_ns BM_GetVar)" "$(getvar_ns BM_UnorderedMapFindAndCopy)")×"
row "256 connections, p99" "$(percentile ours_get256 99%) µs ($(bad ours_get256) answered non-2xx)" \
  "nginx $(percentile nginx_get256 99%) µs" "$(ratio "$(percentile ours_get256 99%)" "$(percentile nginx_get256 99%)")×"
echo
echo "load average at the start: $load_start; at the end: $load_end ($(nproc) cores); server log from $log_level up"
