// The log capture's former path, kept for branches still in flight that
// include it; new code includes testing/base/log_capture.h.
#pragma once

#include "testing/base/log_capture.h"
