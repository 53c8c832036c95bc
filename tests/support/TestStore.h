#pragma once

#include "support/FixtureServer.h"
#include "sandbox/SandboxStore.h"

// The tests order from the sandbox's store, on a fixture server of their own.
using TestStore = SandboxStore;
