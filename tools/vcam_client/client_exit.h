// Exit codes of zav-vcam-client; the usage text lists them too. Portable.
#pragma once

enum ClientExit : int {
    kExitOk = 0,
    kExitCommandLine = 1,
    kExitDeviceNotFound = 2,
    kExitFormatNotOffered = 3,  // also: the pin refused the chosen format
    kExitGraphFailed = 4,       // COM, graph, connection or run
    kExitTooFewSamples = 5,     // fewer than asked for within the time-out
    kExitCheckFailed = 6,       // --expect-grey found another value
    kExitSaveFailed = 7,        // --save-png or --save-raw could not write
};
