// Replays a script of pointer and key events on a view, as `tesk render
// --events` and the fuzzer do.
#pragma once

#include "TeskViewCore.h"

#include <string>

// "move X,Y; press X,Y; release X,Y; dblclick X,Y; key Left|Up|Right|Down;
// char C". Returns false with the reason for a malformed script; the events
// before it have been replayed.
bool ReplayEvents(CTeskViewCore& view, const std::string& strEvents, std::string& strWhy);
