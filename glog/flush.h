// The end of a run: the logger's buffered lines written out with or without
// syncing the files. glog::Flush (glog.h) syncs; a run that went well
// leaves the written lines to the kernel. Any thread.
#pragma once

namespace glog {

// Writes all buffered data to the log files without syncing them.
void FlushWithoutSync();

}  // namespace glog
