// A filter graph's reference clock, held until the graph is gone, with a
// wake-up kept pending on it.
//
// Wine 8's system clock (the one a graph makes for itself) can hang the
// Release that ends it. Its advise thread looks for the end only after a
// wait; when the end is announced just before it begins a wait with nothing
// advised (a renderer unadvises on Stop), it waits without a time-out and
// the wake-up is lost: the last Release waits for that thread for ever. A
// periodic advise left in place until the clock ends gives every such wait a
// time-out of one period. Elsewhere it costs one semaphore. Windows only.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include "common/win/win_handles.h"

class GraphClockHold {
public:
    // Has the graph pick its default clock now (as its first Pause would;
    // a clock already set stays) and holds it. Declare the hold before the
    // graph's own pointers, so that it lets go after them.
    HRESULT hold(IUnknown* graph);
    // Lets go of the clock now: its end, when the graph has gone.
    void reset();

    // Movable only (a copy would let go twice).
    GraphClockHold() = default;
    GraphClockHold(GraphClockHold&& other) noexcept = default;
    GraphClockHold& operator=(GraphClockHold&& other) noexcept;
    ~GraphClockHold();

private:
    Microsoft::WRL::ComPtr<IReferenceClock> clock_;
    UniqueHandle wake_;  // the semaphore the periodic advise releases
};
