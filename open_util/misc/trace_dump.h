// What a server does before it ends itself over a hung operation: it saves
// the operation traces of its own status pages ("/tracez" for every
// component, latency bucket 0) as "<log_dir>/<program>.mem_traces.<pid>.html"
// (mode 0644, truncated), then ends.
//
// SaveTracesThenCrash returns at once; the exchange runs on `ed`. `crash`
// (which ends the process; the caller wraps it with its own muter) runs on
// `ed` exactly once, when the exchange has finished, whatever its outcome:
// a failed exchange or a status other than 200 is only logged. The fetch
// delays the crash by at most `timeout_ms` plus the page's generation time;
// it never prevents it. A trace file that cannot be written ends the process
// with the system error. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvex::thread {
class EventDriver;
}

namespace tarvex::misc {

// The file the traces go to: "<log_dir>/<program name>.mem_traces.<pid>.html".
std::string TraceDumpPath(const std::string& log_dir);

void SaveTracesThenCrash(std::shared_ptr<thread::EventDriver> ed, uint16_t port, const std::string& log_dir,
                         std::function<void()> crash, int32_t timeout_ms = 10000);

}  // namespace tarvex::misc
