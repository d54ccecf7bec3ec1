// Every way the system tells a console program to end: Ctrl+C, Ctrl+Break,
// its console window closed, logoff and shutdown. Each stops forwarding the
// way Ctrl+C always did, so the summary is printed and the queue is left
// Stopped rather than frozen. Windows only.
#pragma once

namespace zav {

// Main thread, once capture runs: from now on every console control event
// raises the forwarder's stop flag. Before this, an event ends the process
// the system's way, with nothing yet to stop or report.
void watch_console_events();

// Main thread, once the queue is closed and the result printed. A close,
// logoff or shutdown event ends the process as soon as its handler returns,
// so the handler holds it until then (within the system's grace period).
void console_events_done();

}  // namespace zav
