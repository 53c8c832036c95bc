#pragma once

#include <cstdint>

// The process-wide values read at start-up and the main window's re-entrancy flags. The main
// window owns the one instance and hands it to the subsystems.
struct AppState
{
    std::int16_t IntervalSec = 0;      // seconds between two check passes
    std::int16_t CheckTimeupSec = 0;   // time-out in seconds of one product query
    std::int16_t BrowserTimeupSec = 0; // time-out in seconds for page loads while ordering
    std::int16_t Over18Flag = 0;       // 1 = answer the store's age question with yes
    std::int16_t ElapsedSec = 0;       // seconds counted since the last pass

    bool Loaded = false;        // the start-up sequence has run
    bool TimerBusy = false;     // a pass started by the timer is in progress
    bool CheckRunning = false;  // the item check is executing
    bool StopRequested = false; // the user asked the running pass to stop

    bool Ending = false;        // the program has started to end: long operations leave
    bool BrowserInUse = false;  // an ordering run, a page read or the test order holds WebBrowser1
    bool TestPurchase = false;  // a test order is running
};
