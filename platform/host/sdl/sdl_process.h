// The process environment the SDL host runs in: standard descriptors that are
// always open, termination signals kept as a request for the host to report, a
// closed pipe that is an error instead of a signal, and a D-Bus session that is
// never started on the program's behalf. Used by the program's entry (first
// thing in main) and by the SDL host.
#pragma once

#include <csignal>

namespace velmar::host::sdl {

// Reopens closed descriptors 0-2 on /dev/null, turns SIGINT, SIGTERM and SIGHUP
// into the termination flag and ignores SIGPIPE. Safe to call more than once.
void prepareProcess();

// Set by a termination signal once prepareProcess has run; whoever reports it
// clears it.
volatile std::sig_atomic_t& terminationFlag();

// With no session bus named in the environment, names the per-user bus
// ($XDG_RUNTIME_DIR/bus) for this process, so that libdbus never autolaunches a
// daemon of its own (which would outlive the program and write under $HOME).
// An address already set is left alone.
void keepSessionBusFromAutolaunching();

}  // namespace velmar::host::sdl
