#pragma once

// The benchmarks' heartbeat on the event loop is the tests' own.
#include "../tests/support/loop_stall_watch.h"

using test_support::LoopStallWatch;
