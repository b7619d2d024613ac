-- wrk script for devservice.sh: every request carries the access token passed
-- after "--", and the run ends with one line of figures.
function init(args)
  wrk.headers["Authorization"] = "Bearer " .. args[1]
end

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format(
    "%d requests in %.1f s: %.0f requests/s; latency p50 %.2f ms, p99 %.2f ms; " ..
    "errors: connect %d, read %d, write %d, timeout %d, status >= 400 %d\n",
    summary.requests, seconds, summary.requests / seconds,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000,
    e.connect, e.read, e.write, e.timeout, e.status))
end
