// The process environment every real host runs in: standard descriptors that are
// always open, standard error that never blocks, termination signals kept as a
// request for the host to report, a closed pipe or a file-size limit that is an
// error instead of a signal, a bounded last resort for an
// ending stuck inside a peer, and a D-Bus session that is never started on the
// program's behalf. Used by the program's entry (first thing in main) and the hosts.
#pragma once

#include <csignal>

namespace velmar::host::shared {

// Reopens closed descriptors 0-2 on /dev/null, makes standard error a pipe's or
// terminal's description of its own that never blocks (a write that does not fit
// is dropped) or, where it is a socket, makes stdio send to it without waiting
// (what it does not take at once is dropped), turns SIGINT, SIGTERM and SIGHUP
// into the termination flag unless they were ignored at exec, and ignores SIGPIPE
// and SIGXFSZ. Safe to call more than once.
void prepareProcess();

// From now on the first termination signal also starts the last resort: the
// process ends by itself, with status 0 and one line on standard error (where it
// fits), if the
// normal shutdown has not ended it `limits::lastResortNs` later (it is stuck in a call
// into a peer that does not answer). For the program, not for tests that raise
// signals and go on. False when no timer could be made.
bool enableLastResort();

// Set by a termination signal once prepareProcess has run; whoever reports it
// clears it.
volatile std::sig_atomic_t& terminationFlag();

// Makes terminationFlag() give `flag` from now on. A host module holds a copy
// of this layer of its own, whose flag no signal sets: it is handed the
// program's before its host is made (host_module.h).
void useTerminationFlag(volatile std::sig_atomic_t& flag);

// True from the first termination signal on; never cleared. Waits on a peer
// are cut short once it holds: the program is on its way out.
bool terminationSeen();

// With no session bus named in the environment, names the per-user bus
// ($XDG_RUNTIME_DIR/bus) for this process, so that libdbus never autolaunches a
// daemon of its own (which would outlive the program and write under $HOME).
// An address already set is left alone.
void keepSessionBusFromAutolaunching();

}  // namespace velmar::host::shared
