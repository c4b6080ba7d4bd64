// Pipe load for the relay benchmark: client threads that each make a FIFO
// pair, connect through the accepting pipe, then send one JSON text at a
// time and wait for its echo, as bench/relay/load.h does over TCP.
#pragma once

#include <functional>
#include <string>

#include "bench/relay/load.h"

// Runs the plan against the accepting pipe (plan.port is not used);
// `pump` as in runLoad.
LoadResult runPipeLoad(const std::string& acceptingPipe, const LoadPlan& plan,
                       const std::function<void()>& pump);
